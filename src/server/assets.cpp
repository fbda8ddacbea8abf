/*
 * Finds front-end files, gives them addresses that change with their content, and fills responses
 * with their bytes. The constructor settles the source for the object's whole life: with embedded_
 * set, files come from the built-in copy, otherwise from the folders in mounts_. url() remembers
 * its hashes under mu_, while the unpacked built-in files sit behind a separate lock in Embedded.
 * serveHashed() and servePublic() both go through serve() and differ in the caching they allow.
 */
#include "server/assets.h"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <unordered_map>

#include "server/compression.h"
#include "server/http_codec.h"
#include "shell/packaged_frontend.h"

namespace harvella::shell {
// The front-end built into the server (generated at build time, see
// cmake/server_assets.cmake): served paths are "/<mount>/<path>".
PackagedSet serverAssets();
}  // namespace harvella::shell

namespace harvella::web {
namespace {

// Eight hash bytes become 16 hex digits, and the terminating zero makes the array 17 long.
std::string hashHex(std::string_view content) {
  unsigned char h[8];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(content.data()),
                     content.size(), nullptr, 0);
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// Built once, on first use. The keys are views into the packaged paths and the values point at the
// packaged entries, so those must stay in place while the program runs.
const std::unordered_map<std::string_view, const shell::PackagedFile*>& embeddedIndex() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const shell::PackagedFile*> m;
    for (const auto& f : shell::serverAssets()) m.emplace(f.path, &f);
    return m;
  }();
  return index;
}

// Mount "public" and path "app.js" are looked up as "/public/app.js".
const shell::PackagedFile* findEmbedded(const std::string& mount, const std::string& rel) {
  const std::string key = "/" + mount + "/" + rel;
  const auto& index = embeddedIndex();
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// A file that cannot be opened gives an empty string, not an error; callers use resolve() first to
// tell a missing file from an empty one.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Accepts a path just when each segment between slashes is non-empty, is not "." or "..", and uses
// the listed characters, so a request cannot climb out of its mount. The loop runs while start <=
// size so that a trailing slash is noticed: for "css/" the second round starts at 4, finds an
// empty segment and refuses.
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

// The embedded files' other forms, made on first use and kept: the original
// bytes (for clients that accept no compression) and gzip.
struct Assets::Embedded {
  struct Forms {
    std::string identity;
    std::string gzip;
  };
  std::mutex mu;
  std::unordered_map<const shell::PackagedFile*, std::unique_ptr<Forms>> forms;

  const Forms& of(const shell::PackagedFile& f) {
    // Held while the file is unpacked and compressed, so that two requests do not do the same
    // work. That can take a while, which is why ready() gives up instead of waiting.
    std::lock_guard lk(mu);
    auto& slot = forms[&f];
    if (!slot) {
      auto made = std::make_unique<Forms>();
      made->identity = shell::decompress(f);
      if (http::codec::compressible(Assets::contentType(std::string(f.path))))
        made->gzip = http::gzipCompress(made->identity, 9);
      // Stored once both forms are complete: if making them throws, the slot stays null and the
      // next call tries again. Entries are not removed, so the reference returned stays valid
      // after the lock is released.
      slot = std::move(made);
    }
    return *slot;
  }
  // The forms when they are made already and the table is free; null otherwise.
  const Forms* ready(const shell::PackagedFile& f) {
    std::unique_lock lk(mu, std::try_to_lock);
    if (!lk.owns_lock()) return nullptr;
    auto it = forms.find(&f);
    return it == forms.end() ? nullptr : it->second.get();
  }
};

// Defined here because the header only declares Embedded, and destroying the unique_ptr needs the
// full type.
Assets::~Assets() = default;

bool Assets::embedded(const std::string& mount, const std::string& rel) {
  return safeRelative(rel) && findEmbedded(mount, rel) != nullptr;
}

Assets::Assets(std::filesystem::path webDir) : webDir_(std::move(webDir)) {
  if (webDir_.empty()) {
    embedded_ = std::make_unique<Embedded>();
    return;
  }
  const auto nm = webDir_ / "node_modules";
  // Each mount name opens one folder, so the rest of node_modules has no address.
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
  // Looks at the last suffix, with its case: "bootstrap.min.css" gives ".css", while ".PNG" is not
  // in the table and falls back to a plain byte stream.
  auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::optional<std::filesystem::path> Assets::resolve(const std::string& mount,
                                                     const std::string& rel) const {
  auto m = mounts_.find(mount);
  if (m == mounts_.end() || !safeRelative(rel)) return std::nullopt;
  auto p = m->second / rel;
  // With an error code, a file system failure counts as "no such file" instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

std::optional<std::string> Assets::fileBytes(const std::string& mount, const std::string& rel) {
  if (embedded_) {
    const auto* f = safeRelative(rel) ? findEmbedded(mount, rel) : nullptr;
    if (!f) return std::nullopt;
    // Unpacks the file anew on each call; the forms kept for serving are not used here.
    return shell::decompress(*f);
  }
  auto p = resolve(mount, rel);
  if (!p) return std::nullopt;
  return readFile(*p);
}

std::string Assets::url(const std::string& mount, const std::string& rel) {
  const std::string key = mount + "/" + rel;
  {
    // The lock covers the map alone. Hashing happens outside it, so two threads may both hash a
    // new file; the later one writes its result over the first.
    std::lock_guard lk(mu_);
    auto it = hashes_.find(key);
    if (it != hashes_.end()) return "/assets/" + mount + "/" + it->second + "/" + rel;
  }
  // A file that is not found still gets an address, with "missing" in place of the hash, and that
  // result is remembered too.
  std::string hash = "missing";
  if (embedded_) {
    // The build-time stream stands for the content: same file, same stream.
    if (auto f = safeRelative(rel) ? findEmbedded(mount, rel) : nullptr)
      hash = hashHex(f->compressed);
  } else if (auto p = resolve(mount, rel)) {
    hash = hashHex(readFile(*p));
  }
  std::lock_guard lk(mu_);
  hashes_[key] = hash;
  return "/assets/" + mount + "/" + hash + "/" + rel;
}

// Touches the response only once the file is certain to be served, so after a false the caller can
// still write its own answer.
bool Assets::serve(const std::string& mount, const std::string& rel, http::Response& res,
                   bool now) {
  if (!embedded_) {
    // Reading from disk may block, so the quick attempt is declined here without looking.
    if (now) return false;
    auto p = resolve(mount, rel);
    if (!p) return false;
    res.status = 200;
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.body = readFile(*p);
    res.contentType = contentType(*p);
    return true;
  }
  const auto* f = safeRelative(rel) ? findEmbedded(mount, rel) : nullptr;
  if (!f) return false;
  const auto* made = now ? embedded_->ready(*f) : &embedded_->of(*f);
  if (!made) return false;
  const auto& forms = *made;
  res.status = 200;
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.contentType = contentType(rel);
  // The middle slot, for Brotli, starts empty. It is filled below for compressible types whose
  // packed stream is shorter than the original: 300 bytes for a 1,000-byte script is offered,
  // 1,010 bytes is not.
  http::Response::Stored stored{forms.identity, {}, forms.gzip};
  if (http::codec::compressible(res.contentType) && f->compressed.size() < forms.identity.size())
    stored.brotli = f->compressed;
  res.stored = stored;
  return true;
}

bool Assets::serveHashed(const std::string& mount, const std::string& rel, http::Response& res,
                         bool now) {
  if (!serve(mount, rel, res, now)) return false;
  // A year of caching without checks relies on url() giving changed content a new address.
  res.setHeader("Cache-Control", "public, max-age=31536000, immutable");
  return true;
}

bool Assets::servePublic(const std::string& rel, http::Response& res, const std::string& cache,
                         bool now) {
  if (!serve("public", rel, res, now)) return false;
  res.setHeader("Cache-Control", cache);
  return true;
}

}  // namespace harvella::web
