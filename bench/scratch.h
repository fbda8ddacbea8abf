// What the server benches share: a throw-away data directory and the server
// settings over it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "server/app.h"

namespace harvella::bench {

// "harvella-{name}-bench-{pid}" under the system's temporary folder, emptied
// when made and removed when it goes out of scope (after the App over it).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("harvella-" + name + "-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The server over the directory: SQLite there, or the PostgreSQL at `url`;
// passwords hashed fast (the benches measure pages, not sign-ins).
inline Settings benchSettings(const ScratchDir& dir, const std::string& url) {
  Settings s;
  s.dataDir = dir.path();
  s.databaseUrl = url;
  s.fastHashing = true;
  return s;
}

}  // namespace harvella::bench
