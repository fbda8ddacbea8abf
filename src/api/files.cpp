#include "api/files.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "lib/clock.h"

namespace harvella::api {
namespace {

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool validFolderSegment(const std::string& s) {
  if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return isAlnum(c) || c == '-' || c == '_'; });
}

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
  for (int i = 0; i < n; ++i) s += digits[randombytes_uniform(36)];
  return s;
}

}  // namespace

FileStore::FileStore(std::filesystem::path dataDir, std::string baseUrl)
    : root_(std::move(dataDir)), baseUrl_(std::move(baseUrl)) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
  std::filesystem::create_directories(root_ / kBucket);
}

std::string FileStore::sniffImageType(std::string_view b) {
  auto starts = [&](std::string_view sig, size_t at = 0) {
    return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  if (starts("ftyp", 4) && (starts("heic", 8) || starts("heix", 8) || starts("mif1", 8) ||
                            starts("msf1", 8) || starts("heif", 8)))
    return "image/heic";
  if (starts("ftyp", 4) && starts("avif", 8)) return "image/avif";
  return "";
}

std::string FileStore::extensionOf(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return "bin";
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8 || !std::all_of(ext.begin(), ext.end(), isAlnum)) return "bin";
  return ext;
}

std::string FileStore::publicUrl(const std::string& path) const {
  return baseUrl_ + kPublicPrefix + kBucket + "/" + path;
}

UploadResult FileStore::upload(const std::string& content, const std::string& fileName,
                               const std::string& folderIn, const std::string& bucket) {
  if (content.empty()) throw UploadError("UploadFile: no file provided", 400);
  if (bucket != kBucket) throw UploadError("[storage.upload] Bucket not found", 404);
  if (content.size() > kMaxBytes)
    throw UploadError("[storage.upload] The object exceeded the maximum allowed size (10 MB)", 413);
  if (sniffImageType(content).empty())
    throw UploadError("[storage.upload] Only images (PNG, JPG, GIF, WebP, HEIC) can be uploaded",
                      415);
  std::string folder = folderIn;
  if (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (!folder.empty())
    for (const auto& seg : split(folder, '/'))
      if (!validFolderSegment(seg)) throw UploadError("[storage.upload] Invalid folder name", 400);

  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  const std::string name =
      std::to_string(ms) + "-" + randomBase36(8) + "." + extensionOf(fileName);
  const std::string path = folder.empty() ? name : folder + "/" + name;
  const auto target = root_ / kBucket / path;
  std::filesystem::create_directories(target.parent_path());
  // No overwriting: the name must be new.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw UploadError("[storage.upload] The resource already exists", 409);
  size_t off = 0;
  while (off < content.size()) {
    ssize_t w = ::write(fd, content.data() + off, content.size() - off);
    if (w <= 0) {
      ::close(fd);
      std::filesystem::remove(target);
      throw UploadError("[storage.upload] Could not store the file", 500);
    }
    off += static_cast<size_t>(w);
  }
  ::close(fd);
  return {publicUrl(path), path};
}

std::optional<std::filesystem::path> FileStore::resolve(const std::string& bucket,
                                                        const std::string& path) const {
  if (bucket != kBucket || path.empty()) return std::nullopt;
  static const std::regex nameRe("^[0-9]{1,16}-[a-z0-9]{8}\\.[A-Za-z0-9]{1,8}$");
  auto segs = split(path, '/');
  for (size_t i = 0; i + 1 < segs.size(); ++i)
    if (!validFolderSegment(segs[i])) return std::nullopt;
  if (!std::regex_match(segs.back(), nameRe)) return std::nullopt;
  auto p = root_ / kBucket / path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

bool FileStore::isOwnUpload(const std::string& url) const {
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
  return resolve(kBucket, path).has_value();
}

}  // namespace harvella::api
