#include "api/sqlite_tuning.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace harvella::api {
namespace {

// Megabytes from the environment, in bytes; `fallback` when unset or empty.
int64_t megabytes(const std::function<const char*(const char*)>& env, const char* name,
                  int64_t fallback, int64_t least) {
  const char* raw = env(name);
  if (!raw || !*raw) return fallback;
  const std::string_view text(raw);
  int64_t mb = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
  // Up to a terabyte: anything larger is a typing mistake.
  if (ec != std::errc() || end != text.data() + text.size() || mb < least || mb > (1 << 20))
    throw std::invalid_argument(std::string(name) + " must be a whole number of megabytes" +
                                (least > 0 ? " above 0" : "") + ", not \"" + raw + "\"");
  return mb << 20;
}

}  // namespace

SqliteTuning sqliteTuningFrom(const std::function<const char*(const char*)>& env) {
  SqliteTuning t;
  t.mmapBytes = megabytes(env, "HARVELLA_SQLITE_MMAP_MB", t.mmapBytes, 0);
  t.cacheBytes = megabytes(env, "HARVELLA_SQLITE_CACHE_MB", t.cacheBytes, 1);
  t.checkpointBytes = megabytes(env, "HARVELLA_SQLITE_CHECKPOINT_MB", t.checkpointBytes, 1);
  return t;
}

std::vector<std::string> sqliteTuningPragmas(const SqliteTuning& t, int pageSize) {
  const int64_t pages = std::max<int64_t>(1, t.checkpointBytes / std::max(pageSize, 512));
  return {
      // A negative cache size counts KiB instead of pages.
      "PRAGMA cache_size=-" + std::to_string(t.cacheBytes >> 10),
      "PRAGMA mmap_size=" + std::to_string(t.mmapBytes),
      "PRAGMA wal_autocheckpoint=" + std::to_string(pages),
  };
}

}  // namespace harvella::api
