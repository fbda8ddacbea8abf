// Brotli and gzip encoders for answers and assets.
#pragma once
#include <string>
#include <string_view>

namespace harvella::http {

// Quality 0–11; pages use a fast setting, build-time assets the slowest.
std::string brotliCompress(std::string_view data, int quality);
// Level 1–12, gzip framing (RFC 1952).
std::string gzipCompress(std::string_view data, int level);

}  // namespace harvella::http
