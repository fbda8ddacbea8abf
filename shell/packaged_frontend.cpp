/*
 * Finds a served path in the packaged set, unpacks an entry's Brotli stream and maps an extension
 * to a media type. A caller looks the entry up first and passes it to decompress; the functions
 * share no state. The packing step also calls contentTypeFor, so a type is fixed when the set is
 * built.
 */
#include "shell/packaged_frontend.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace harvella::shell {

const PackagedFile* findPackaged(PackagedSet set, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  // The match is exact, case included. The returned pointer refers into the set's own storage and
  // lives no longer than that.
  auto it =
      std::find_if(set.begin(), set.end(), [&](const PackagedFile& f) { return f.path == path; });
  return it == set.end() ? nullptr : &*it;
}

std::string decompress(const PackagedFile& file) {
  // The recorded size is the whole buffer: a longer stream fails to decode, a shorter one is
  // caught by comparing decoded.
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(
      file.compressed.size(), reinterpret_cast<const std::uint8_t*>(file.compressed.data()),
      &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size)
    throw std::runtime_error("packaged file " + std::string(file.path) + " is damaged");
  return out;
}

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},       {"htm", "text/html"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"},
      {"map", "application/json"}, {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},       {"xml", "application/xml"},
      {"svg", "image/svg+xml"},    {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},
      {"ico", "image/x-icon"},     {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
      {"otf", "font/otf"},         {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has its dot at 3 and slash
  // at 5, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace harvella::shell
