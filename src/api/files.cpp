/*
 * Stores uploaded images under the data directory and tells later whose they are. An upload is
 * checked, gets a generated name, is logged through reserve if the owner is within the hourly
 * limits, and only then is written; a failed write takes the log row back through release. resolve
 * goes from a stored path to its file, and isOwnUpload combines that with the log. The name built
 * in upload and the pattern in resolve must stay in step, or stored files are not found.
 */
#include "api/files.h"

#include <fcntl.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>

#include "api/errors.h"
#include "base/clock.h"
#include "base/text.h"

namespace harvella::api {
namespace {

// The cast is needed because isalnum is undefined for negative values, which bytes above 127
// become where char is signed.
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool validFolderSegment(const std::string& s) {
  if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return isAlnum(c) || c == '-' || c == '_'; });
}

// Keeps empty parts: "a//b" gives "a", "" and "b", and the empty one is later refused as a folder.
// An empty string gives one empty part, so the result always has a last element.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

std::string randomBase36(int n) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  // randombytes_uniform gives 0 to 35 evenly; eight characters make 36^8, about 2.8 trillion,
  // possible names per millisecond.
  for (int i = 0; i < n; ++i) s += digits[randombytes_uniform(36)];
  return s;
}

}  // namespace

FileStore::FileStore(std::filesystem::path dataDir, std::string baseUrl, Storage* storage,
                     UploadLimits limits)
    : root_(std::move(dataDir)), baseUrl_(std::move(baseUrl)), storage_(storage), limits_(limits) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
  // Throws when the directory cannot be made, so construction fails rather than the first upload.
  std::filesystem::create_directories(root_ / kBucket);
}

std::string FileStore::sniffImageType(std::string_view b) {
  // The size test comes first, since substr throws when at is past the end; short content simply
  // does not match.
  auto starts = [&](std::string_view sig, size_t at = 0) {
    return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // RIFF is a container of many formats (WAVE, AVI, …): only a WEBP form
  // whose first chunk is an image chunk is one.
  if (starts("RIFF") && starts("WEBP", 8) &&
      (starts("VP8 ", 12) || starts("VP8L", 12) || starts("VP8X", 12)))
    return "image/webp";
  // These files open with a box whose first four bytes are its length, so "ftyp" stands at 4 and
  // the major brand at 8.
  if (starts("ftyp", 4) && (starts("heic", 8) || starts("heix", 8) || starts("mif1", 8) ||
                            starts("msf1", 8) || starts("heif", 8)))
    return "image/heic";
  if (starts("ftyp", 4) && starts("avif", 8)) return "image/avif";
  return "";
}

std::string FileStore::extensionForType(std::string_view type) {
  // Every type sniffImageType returns needs a row here; without one, upload refuses the image with
  // 415.
  static const std::pair<std::string_view, const char*> kExtensions[] = {
      {"image/png", "png"},   {"image/jpeg", "jpg"},  {"image/gif", "gif"},
      {"image/webp", "webp"}, {"image/heic", "heic"}, {"image/avif", "avif"}};
  for (const auto& [t, ext] : kExtensions)
    if (t == type) return ext;
  return {};
}

std::string FileStore::publicUrl(const std::string& path) const {
  return baseUrl_ + kPublicPrefix + kBucket + "/" + path;
}

UploadResult FileStore::upload(const std::string& content, const std::string& fileName,
                               const std::string& folderIn, const std::string& bucket,
                               const std::string& owner) {
  (void)fileName;  // the name a client gives decides nothing about the stored file
  if (content.empty()) throw UploadError("UploadFile: no file provided", 400);
  if (bucket != kBucket) throw UploadError("[storage.upload] Bucket not found", 404);
  if (content.size() > kMaxBytes)
    throw UploadError("[storage.upload] The object exceeded the maximum allowed size (10 MB)", 413);
  const std::string extension = extensionForType(sniffImageType(content));
  if (extension.empty())
    throw UploadError("[storage.upload] Only images (PNG, JPG, GIF, WebP, HEIC) can be uploaded",
                      415);
  std::string folder = folderIn;
  // One slash is taken off each end: "/a/b/" becomes "a/b", and "/" becomes no folder. In "//a" a
  // slash remains, and the empty first segment is refused below.
  if (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (!folder.empty()) {
    const auto segments = split(folder, '/');
    if (segments.size() > kMaxFolderDepth)
      throw UploadError("[storage.upload] Folder too deep (at most " +
                            std::to_string(kMaxFolderDepth) + " levels)",
                        400);
    if (folder.size() > kMaxFolderLength)
      throw UploadError("[storage.upload] Folder name too long (at most " +
                            std::to_string(kMaxFolderLength) + " characters)",
                        400);
    for (const auto& seg : segments)
      if (!validFolderSegment(seg)) throw UploadError("[storage.upload] Invalid folder name", 400);
  }

  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  const std::string name = std::to_string(ms) + "-" + randomBase36(8) + "." + extension;
  const std::string path = folder.empty() ? name : folder + "/" + name;
  // The log row comes before the file, so an owner over the limit leaves nothing on disk. The
  // failures below go through failed, which removes the row again.
  if (storage_) reserve(owner, path, content.size());
  const auto target = root_ / kBucket / path;
  auto failed = [&](const std::string& message, int status) {
    if (storage_) release(path);
    return UploadError(message, status);
  };
  std::error_code ec;
  // An error here is not checked, because open then fails and gives the 500.
  std::filesystem::create_directories(target.parent_path(), ec);
  // No overwriting: the name must be new.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) throw failed("[storage.upload] The resource already exists", 409);
    throw failed("[storage.upload] Could not store the file", 500);
  }
  size_t off = 0;
  while (off < content.size()) {
    // write may take fewer bytes than asked, so the loop goes on from off.
    ssize_t w = ::write(fd, content.data() + off, content.size() - off);
    if (w <= 0) {
      ::close(fd);
      // A partial file is removed so that resolve does not find it.
      std::filesystem::remove(target, ec);
      throw failed("[storage.upload] Could not store the file", 500);
    }
    off += static_cast<size_t>(w);
  }
  ::close(fd);
  return {publicUrl(path), path};
}

void FileStore::reserve(const std::string& owner, const std::string& path, size_t bytes) {
  if (owner.empty()) throw UploadError("[storage.upload] Not authenticated", 401);
  // Made by toIsoUtc like the created_at values below, so both sides of the comparison have the
  // same format.
  const std::string since = toIsoUtc(now() - std::chrono::hours(1));
  auto refuse = [](const std::string& limit) {
    return UploadError(
        "[storage.upload] Upload limit reached: at most " + limit + " per hour. Try again later.",
        429);
  };
  try {
    storage_->write([&](Tx& tx) {
      // SQLite write transactions run one at a time; on PostgreSQL one owner's
      // uploads take turns, so two at once cannot both pass the last slot.
      if (tx.engine() == Engine::Postgres)
        tx.query("SELECT pg_advisory_xact_lock(hashtext(?))", {"upload:" + owner});
      auto rows = tx.query(
          "SELECT COUNT(*), COALESCE(SUM(bytes), 0) FROM upload_log WHERE owner_id = ? AND "
          "created_at > ?",
          {owner, since});
      const int64_t files = rows.empty() ? 0 : integer(rows[0], 0);
      const int64_t used = rows.empty() ? 0 : integer(rows[0], 1);
      // Counted before this file is added: with a limit of 60, the 60th file passes at 59 and the
      // next is refused at 60.
      if (limits_.filesPerHour > 0 && files >= limits_.filesPerHour)
        throw refuse(std::to_string(limits_.filesPerHour) + " files");
      // Reaching the limit exactly is allowed: ten files of 10 MB fill the default 100 MB, and one
      // byte more is refused.
      if (limits_.bytesPerHour > 0 && static_cast<size_t>(used) + bytes > limits_.bytesPerHour)
        throw refuse(sizeText(limits_.bytesPerHour));
      tx.execute("INSERT INTO upload_log (path, owner_id, bytes, created_at) VALUES (?, ?, ?, ?)",
                 {path, owner, static_cast<int64_t>(bytes), toIsoUtc(now())});
    });
  } catch (const StorageError& e) {
    // Only storage errors become a 503; the 429 from refuse is an UploadError, not a StorageError,
    // so this handler does not catch it.
    spdlog::warn("upload log: {}", e.what());
    throw UploadError("[storage.upload] The upload could not be recorded; try again", 503);
  }
}

void FileStore::release(const std::string& path) {
  try {
    storage_->write([&](Tx& tx) { tx.execute("DELETE FROM upload_log WHERE path = ?", {path}); });
  } catch (const std::exception&) {
    // The file was not stored; a stale log row only counts against its owner
    // for the hour.
  }
}

std::optional<std::filesystem::path> FileStore::resolve(const std::string& bucket,
                                                        const std::string& path) const {
  if (bucket != kBucket || path.empty()) return std::nullopt;
  static const std::regex nameRe("^[0-9]{1,16}-[a-z0-9]{8}\\.[A-Za-z0-9]{1,8}$");
  auto segs = split(path, '/');
  // Checks the folders, which are all segments but the last. A path starting with a slash has an
  // empty first segment and is refused here; joined to root_ as an absolute path, it would have
  // replaced it.
  for (size_t i = 0; i + 1 < segs.size(); ++i)
    if (!validFolderSegment(segs[i])) return std::nullopt;
  if (!std::regex_match(segs.back(), nameRe)) return std::nullopt;
  auto p = root_ / kBucket / path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

bool FileStore::isOwnUpload(const std::string& url, const std::string& owner) const {
  if (!storage_ || owner.empty()) return false;
  const std::string prefix = baseUrl_ + kPublicPrefix + kBucket + "/";
  // Relative addresses of ours count too.
  const std::string relPrefix = std::string(kPublicPrefix) + kBucket + "/";
  std::string path;
  if (url.rfind(prefix, 0) == 0)
    path = url.substr(prefix.size());
  else if (url.rfind(relPrefix, 0) == 0)
    path = url.substr(relPrefix.size());
  else
    return false;
  // Needed besides the log query, since reserve writes its row before the file exists.
  if (!resolve(kBucket, path)) return false;
  bool theirs = false;
  storage_->read([&](Tx& tx) {
    theirs = !tx.query("SELECT 1 FROM upload_log WHERE path = ? AND owner_id = ?", {path, owner})
                  .empty();
  });
  return theirs;
}

std::function<bool(const std::string&)> FileStore::ownUploadCheck(std::string owner) const {
  // The returned function holds this, so the store must outlive it; the owner is kept by value.
  return
      [this, owner = std::move(owner)](const std::string& url) { return isOwnUpload(url, owner); };
}

}  // namespace harvella::api
