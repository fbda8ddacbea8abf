#include "server/assets.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

namespace harvella::web {
namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool safeRelative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string seg = rel.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
            c == '@'))
        return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

Assets::Assets(std::filesystem::path webDir) : webDir_(std::move(webDir)) {
  const auto nm = webDir_ / "node_modules";
  mounts_ = {{"public", webDir_ / "public"},
             {"bootstrap", nm / "bootstrap" / "dist"},
             {"htmx", nm / "htmx.org" / "dist"},
             {"icons", nm / "bootstrap-icons" / "font"}};
}

std::string Assets::contentType(const std::filesystem::path& p) {
  static const std::map<std::string, std::string> types = {
      {".js", "application/javascript; charset=utf-8"},
      {".mjs", "application/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".map", "application/json"},
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"}};
  auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::optional<std::filesystem::path> Assets::resolve(const std::string& mount,
                                                     const std::string& rel) const {
  auto m = mounts_.find(mount);
  if (m == mounts_.end() || !safeRelative(rel)) return std::nullopt;
  auto p = m->second / rel;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

std::string Assets::url(const std::string& mount, const std::string& rel) {
  const std::string key = mount + "/" + rel;
  {
    std::lock_guard lk(mu_);
    auto it = hashes_.find(key);
    if (it != hashes_.end()) return "/assets/" + mount + "/" + it->second + "/" + rel;
  }
  std::string hash = "missing";
  if (auto p = resolve(mount, rel)) {
    const std::string content = readFile(*p);
    unsigned char h[8];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, h, sizeof h);
    hash = hex;
  }
  std::lock_guard lk(mu_);
  hashes_[key] = hash;
  return "/assets/" + mount + "/" + hash + "/" + rel;
}

bool Assets::serveHashed(const std::string& mount, const std::string& rel, http::Response& res) {
  auto p = resolve(mount, rel);
  if (!p) return false;
  res.status = 200;
  res.body = readFile(*p);
  res.contentType = contentType(*p);
  res.setHeader("Cache-Control", "public, max-age=31536000, immutable");
  res.setHeader("X-Content-Type-Options", "nosniff");
  return true;
}

bool Assets::servePublic(const std::string& rel, http::Response& res, const std::string& cache) {
  auto p = resolve("public", rel);
  if (!p) return false;
  res.status = 200;
  res.body = readFile(*p);
  res.contentType = contentType(*p);
  res.setHeader("Cache-Control", cache);
  res.setHeader("X-Content-Type-Options", "nosniff");
  return true;
}

}  // namespace harvella::web
