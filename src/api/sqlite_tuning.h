// How each SQLite connection is set up: the page cache, the memory-mapped
// window of the file and how often the write-ahead log is checkpointed.
// Defaults suit a file of a few gigabytes on a machine with memory to spare;
// the environment can change each of them:
//
//   HARVELLA_SQLITE_MMAP_MB         memory-mapped window (0 = plain reads);
//                                   the library caps it (2 GB in Debian's build)
//   HARVELLA_SQLITE_CACHE_MB        page cache of each connection
//   HARVELLA_SQLITE_CHECKPOINT_MB   log size that triggers a checkpoint
//
// A hot page (a balance row, the tail of an index) is written to the log at
// every commit but copied into the database only at a checkpoint: a larger
// log copies it once for many commits.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace harvella::api {

struct SqliteTuning {
  int64_t mmapBytes = int64_t{2048} << 20;
  // Per connection, and a server holds one per worker thread: kept at 64 MB
  // (the mapped window serves most reads without it).
  int64_t cacheBytes = int64_t{64} << 20;
  int64_t checkpointBytes = int64_t{64} << 20;
};

// The defaults with what `env` (a getenv) sets. A value that is not a whole
// number of megabytes (at least 0; at least 1 for the cache and the
// checkpoint) throws std::invalid_argument naming the variable.
SqliteTuning sqliteTuningFrom(const std::function<const char*(const char*)>& env);

// The PRAGMAs that apply the tuning to a connection whose page size is
// `pageSize` bytes.
std::vector<std::string> sqliteTuningPragmas(const SqliteTuning& t, int pageSize = 4096);

}  // namespace harvella::api
