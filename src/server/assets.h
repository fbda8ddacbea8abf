// Front-end files: our own (web/public) and the pinned packages installed
// under web/node_modules. Addresses carry a content hash
// (/assets/<mount>/<hash>/<path>) so they can be cached for a year.
//
// By default the files come from the copy built into the program (Brotli
// streams made at build time); a web directory given in the settings is read
// from disk instead, for development.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/http.h"

namespace harvella::web {

class Assets {
 public:
  // An empty directory = the embedded copy.
  explicit Assets(std::filesystem::path webDir);
  ~Assets();

  // The cacheable address of a file under a mount ("public", "bootstrap",
  // "htmx", "icons"), e.g. url("public", "app.js").
  std::string url(const std::string& mount, const std::string& relPath);
  // Serves /assets/<mount>/<hash>/<path>; false when it is not a file of ours.
  // With `now`, only what is at hand without blocking (the embedded copy,
  // once its forms are made): false otherwise, and the caller serves it later
  // without `now`.
  bool serveHashed(const std::string& mount, const std::string& relPath, http::Response& res,
                   bool now = false);
  // Serves a file of web/public at the site root (icons, brand logo).
  bool servePublic(const std::string& relPath, http::Response& res, const std::string& cache,
                   bool now = false);

  // The bytes of a file under a mount (the embedded copy, or the file in the
  // web directory); nullopt when there is none. For files the server itself
  // reads, such as the logo the documents print.
  std::optional<std::string> fileBytes(const std::string& mount, const std::string& relPath);

  static std::string contentType(const std::filesystem::path& p);
  // Whether the program carries a copy of this file ("bootstrap", "css/bootstrap.min.css").
  static bool embedded(const std::string& mount, const std::string& relPath);

 private:
  struct Embedded;
  bool serve(const std::string& mount, const std::string& rel, http::Response& res, bool now);
  std::optional<std::filesystem::path> resolve(const std::string& mount,
                                               const std::string& relPath) const;
  std::filesystem::path webDir_;
  std::map<std::string, std::filesystem::path> mounts_;
  std::mutex mu_;
  std::map<std::string, std::string> hashes_;
  std::unique_ptr<Embedded> embedded_;  // null when reading from disk
};

}  // namespace harvella::web
