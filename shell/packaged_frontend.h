// The web front-end packaged inside the executable: each file Brotli-compressed
// at build time (see pack_frontend.cpp) and found here by its path.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace harvella::shell {

struct PackagedFile {
  std::string_view path;         // as served, e.g. "/assets/app.css"
  std::string_view contentType;  // e.g. "text/css"
  std::string_view compressed;   // Brotli stream
  std::size_t size;              // bytes once decompressed
};

using PackagedSet = std::span<const PackagedFile>;

// The front-end built into this program (a generated source defines it).
PackagedSet packagedFrontend();

// The file served at `path`; "/" means "/index.html". Null when absent.
const PackagedFile* findPackaged(PackagedSet set, std::string_view path);

// The file's original bytes. Throws std::runtime_error when the stream is damaged.
std::string decompress(const PackagedFile& file);

// The media type a file is served with, chosen by its extension.
std::string_view contentTypeFor(std::string_view path);

}  // namespace harvella::shell
