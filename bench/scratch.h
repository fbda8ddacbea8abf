// What the server benches share: a throw-away data directory and the server
// settings over it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/db.h"
#include "api/dialect.h"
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

// The options of the benches that load one table and time its pages:
// --rows N, --reps N, --seed S, --url postgresql://… (anything else is left
// to the bench).
struct TableBenchArgs {
  int64_t rows = 1'000'000;
  int reps = 300;
  uint64_t seed = 42;
  std::string url{};
};

inline TableBenchArgs tableBenchArgs(int argc, char** argv) {
  TableBenchArgs o;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows")
      o.rows = std::stoll(argv[++i]);
    else if (a == "--reps")
      o.reps = std::stoi(argv[++i]);
    else if (a == "--seed")
      o.seed = std::stoull(argv[++i]);
    else if (a == "--url")
      o.url = argv[++i];
  }
  return o;
}

// The server over the directory: SQLite there, or the PostgreSQL at `url`;
// passwords hashed fast (the benches measure pages, not sign-ins).
inline Settings benchSettings(const ScratchDir& dir, const std::string& url) {
  Settings s;
  s.dataDir = dir.path();
  s.databaseUrl = url;
  s.fastHashing = true;
  return s;
}

// Rows straight into `table` (`row(i)` gives the id and the document of row
// i), 500 to an INSERT, in one write transaction; their times are distinct
// and in row order.
inline void loadDocs(api::Db& db, const std::string& table, int64_t n,
                     const std::function<std::pair<std::string, nlohmann::json>(int64_t)>& row) {
  db.storage().writeWithin(
      [&](api::Tx& tx) {
        const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(tx.engine()) + ")";
        for (int64_t at = 0; at < n; at += 500) {
          const int64_t end = std::min(n, at + 500);
          std::string sql = "INSERT INTO " + table + " (id, created_at, updated_at, doc) VALUES ";
          api::Params params;
          for (int64_t i = at; i < end; ++i) {
            auto [id, doc] = row(i);
            char when[48];
            std::snprintf(when, sizeof when, "2026-01-01T00:%02lld:%02lld.%06lldZ",
                          static_cast<long long>(i / 60000000 % 60),
                          static_cast<long long>(i / 1000000 % 60),
                          static_cast<long long>(i % 1000000));
            sql += (i > at ? ", " : "") + tuple;
            params.insert(params.end(), {id, when, when, doc.dump()});
          }
          tx.execute(sql, params);
        }
      },
      std::chrono::minutes(30));
}

inline double medianOfRuns(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace harvella::bench
