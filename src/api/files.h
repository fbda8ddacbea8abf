// The "uploads" file bucket under the data directory. Stored names are
// generated ("<ms>-<8 random base-36>.<ext>"); no text from outside becomes
// part of a filesystem path except a checked extension and checked folder
// names.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "api/storage.h"

namespace harvella::api {

class UploadError : public std::runtime_error {
 public:
  UploadError(std::string message, int status)
      : std::runtime_error(std::move(message)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct UploadResult {
  std::string file_url;
  std::string path;
};

class FileStore {
 public:
  static constexpr size_t kMaxBytes = 10 * 1024 * 1024;
  static constexpr const char* kBucket = "uploads";
  static constexpr const char* kPublicPrefix = "/storage/v1/object/public/";

  FileStore(std::filesystem::path dataDir, std::string baseUrl);

  // Stores an image. Refusals: "UploadFile: no file provided" (empty
  // content), "[storage.upload] …" for a non-image, an oversize file, an
  // unknown bucket or a malformed folder.
  UploadResult upload(const std::string& content, const std::string& fileName,
                      const std::string& folder = {}, const std::string& bucket = kBucket);

  // The file behind a stored path, when it exists and the path has the
  // shape of one of ours.
  std::optional<std::filesystem::path> resolve(const std::string& bucket,
                                               const std::string& path) const;
  // Whether an address is one of our stored uploads (records accept only these).
  bool isOwnUpload(const std::string& url) const;
  std::string publicUrl(const std::string& path) const;

  // The image type of some bytes ("image/png", …), empty when not an image.
  static std::string sniffImageType(std::string_view bytes);
  // "photo.JPG" → "JPG", "photo" → "bin", "x.tar.gz" → "gz", "a.b@d" → "bin".
  static std::string extensionOf(const std::string& fileName);

 private:
  std::filesystem::path root_;
  std::string baseUrl_;
};

}  // namespace harvella::api
