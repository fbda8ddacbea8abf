#include "server/compression.h"

#include <brotli/encode.h>
#include <libdeflate.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace harvella::http {

std::string brotliCompress(std::string_view data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli could not compress the data");
  out.resize(size);
  return out;
}

std::string gzipCompress(std::string_view data, int level) {
  if (level < 1 || level > 12) throw std::invalid_argument("gzip level must be 1 to 12");
  // A compressor holds a few hundred kilobytes of tables: one per thread and
  // level, made on first use.
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  thread_local std::array<std::unique_ptr<libdeflate_compressor, Free>, 13> compressors;
  auto& c = compressors[static_cast<size_t>(level)];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  if (!c) throw std::runtime_error("gzip could not start");
  // Pages go through a buffer kept by the thread: the answer is a fraction of
  // the bound, which a string would fill with zeros first. Large answers get
  // their own, so that no thread keeps a large buffer.
  const size_t bound = libdeflate_gzip_compress_bound(c.get(), data.size());
  thread_local std::vector<char> pageBuffer(1 << 20);
  std::vector<char> own;
  std::vector<char>& buffer = bound <= pageBuffer.size() ? pageBuffer : own;
  if (&buffer == &own) own.resize(bound);
  const size_t size =
      libdeflate_gzip_compress(c.get(), data.data(), data.size(), buffer.data(), buffer.size());
  if (size == 0) throw std::runtime_error("gzip could not compress the data");
  return std::string(buffer.data(), size);
}

}  // namespace harvella::http
