// The "uploads" file bucket under the data directory. Stored names are
// generated ("<ms>-<8 random base-36>.<ext>", the extension that of the
// detected image type); no text from outside becomes part of a filesystem
// path except checked folder names. With a database, every stored file is
// logged with its owner (upload_log): the log enforces the hourly upload
// limits and tells whose upload an address is.
#pragma once
#include <filesystem>
#include <functional>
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

// How much one person may upload in any hour; 0 = no limit.
struct UploadLimits {
  int filesPerHour = 60;
  std::size_t bytesPerHour = 100 * 1024 * 1024;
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
  // Folders: at most this many levels and characters (slashes included).
  static constexpr size_t kMaxFolderDepth = 8;
  static constexpr size_t kMaxFolderLength = 200;

  // Without storage nothing is logged and no limit applies.
  FileStore(std::filesystem::path dataDir, std::string baseUrl, Storage* storage = nullptr,
            UploadLimits limits = {});

  // Stores an image for `owner` (an account id; required with storage).
  // Refusals: "UploadFile: no file provided" (empty content), "[storage.upload] …"
  // for a non-image (415), an oversize file (413), an unknown bucket (404), a
  // malformed, too deep or too long folder (400), or an owner over the hourly
  // limits (429). The file name is not used: the extension follows the
  // detected type, so a PNG header before an SVG or HTML document is still a
  // ".png".
  UploadResult upload(const std::string& content, const std::string& fileName,
                      const std::string& folder = {}, const std::string& bucket = kBucket,
                      const std::string& owner = {});

  // The file behind a stored path, when it exists and the path has the
  // shape of one of ours.
  std::optional<std::filesystem::path> resolve(const std::string& bucket,
                                               const std::string& path) const;
  // Whether an address is one of our stored uploads and `owner` (an account
  // id) stored it: a record takes only photos the acting person uploaded.
  // Without storage no uploader is known, and nothing counts.
  bool isOwnUpload(const std::string& url, const std::string& owner) const;
  // That check for one person, in the form the workflows take.
  std::function<bool(const std::string& url)> ownUploadCheck(std::string owner) const;
  std::string publicUrl(const std::string& path) const;

  // The image type of some bytes ("image/png", …), empty when not an image.
  static std::string sniffImageType(std::string_view bytes);
  // The stored extension of an image type: "image/jpeg" → "jpg"; empty for
  // anything else.
  static std::string extensionForType(std::string_view imageType);

 private:
  // Logs the file for its owner, refusing it when the owner is over a limit.
  void reserve(const std::string& owner, const std::string& path, size_t bytes);
  void release(const std::string& path);

  std::filesystem::path root_;
  std::string baseUrl_;
  Storage* storage_;
  UploadLimits limits_;
};

}  // namespace harvella::api
