// How each SQLite connection is set up: the page cache, the memory-mapped
// window of the file and how often the write-ahead log is checkpointed.
// The defaults keep the process's memory bounded whatever the file's size;
// the environment can change each of them:
//
//   HARVELLA_SQLITE_MMAP_MB         memory-mapped window (0 = plain reads, the
//                                   default); the library caps it (2 GB in
//                                   Debian's build)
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
  // Off by default: every connection maps the file on its own, so each page
  // read through the map counts once per connection in the process's memory
  // (16 connections over a 2 GB window showed 200 MB and more for the same
  // pages). Plain reads go through the system's file cache, which is shared.
  int64_t mmapBytes = 0;
  // Per connection, and a server holds one per worker thread: 4 MB each keeps
  // the hot index pages of a page's reads and bounds all of them to 64 MB.
  int64_t cacheBytes = int64_t{4} << 20;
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
