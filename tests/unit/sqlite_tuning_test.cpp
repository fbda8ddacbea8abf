#include "api/sqlite_tuning.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace harvella::api {
namespace {

using Env = std::map<std::string, std::string>;

SqliteTuning from(const Env& env) {
  return sqliteTuningFrom([&](const char* name) -> const char* {
    // Absent names give a null pointer, as getenv does. The returned text belongs to env, which
    // outlives the call.
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(SqliteTuningTest, EnvironmentOverridesTheDefaultsInMegabytes) {
  const SqliteTuning defaults;
  const SqliteTuning unset = from({});
  EXPECT_EQ(unset.mmapBytes, defaults.mmapBytes);
  EXPECT_EQ(unset.cacheBytes, defaults.cacheBytes);
  EXPECT_EQ(unset.checkpointBytes, defaults.checkpointBytes);
  // An empty value is unset, as in a compose file's "VAR=".
  EXPECT_EQ(from({{"HARVELLA_SQLITE_CACHE_MB", ""}}).cacheBytes, defaults.cacheBytes);

  const SqliteTuning set = from({{"HARVELLA_SQLITE_MMAP_MB", "0"},
                                 {"HARVELLA_SQLITE_CACHE_MB", "16"},
                                 {"HARVELLA_SQLITE_CHECKPOINT_MB", "4"}});
  // Zero is a valid mmap size, whereas the cache and checkpoint sizes refuse it in the next test.
  EXPECT_EQ(set.mmapBytes, 0);
  EXPECT_EQ(set.cacheBytes, int64_t{16} << 20);
  EXPECT_EQ(set.checkpointBytes, int64_t{4} << 20);
}

TEST(SqliteTuningTest, RefusesWhatIsNotAWholeNumberOfMegabytes) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"HARVELLA_SQLITE_MMAP_MB", "-1"},
      {"HARVELLA_SQLITE_MMAP_MB", "2GB"},
      {"HARVELLA_SQLITE_MMAP_MB", " 64"},
      {"HARVELLA_SQLITE_MMAP_MB", "99999999999999999999"},
      {"HARVELLA_SQLITE_CACHE_MB", "0"},
      {"HARVELLA_SQLITE_CACHE_MB", "1.5"},
      {"HARVELLA_SQLITE_CHECKPOINT_MB", "0"},
      {"HARVELLA_SQLITE_CHECKPOINT_MB", "abc"},
      {"HARVELLA_SQLITE_CHECKPOINT_MB", "2000000"},
  };
  for (const auto& c : cases) {
    try {
      from({{c.name, c.value}});
      ADD_FAILURE() << c.name << "=" << c.value << " was accepted";
    } catch (const std::invalid_argument& e) {
      // The message must name the variable, so that whoever set it can tell which one to correct.
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

TEST(SqliteTuningTest, PragmasCountTheCacheInKibAndTheCheckpointInPages) {
  const SqliteTuning t{.mmapBytes = int64_t{2048} << 20,
                       .cacheBytes = int64_t{128} << 20,
                       .checkpointBytes = int64_t{64} << 20};
  // SQLite reads a negative cache_size as KiB, so 128 MiB becomes -131072. The checkpoint is
  // counted in pages: 64 MiB is 16384 pages of 4096 bytes but 1024 pages of 65536.
  EXPECT_EQ(sqliteTuningPragmas(t, 4096),
            (std::vector<std::string>{"PRAGMA cache_size=-131072", "PRAGMA mmap_size=2147483648",
                                      "PRAGMA wal_autocheckpoint=16384"}));
  EXPECT_EQ(sqliteTuningPragmas(t, 65536).back(), "PRAGMA wal_autocheckpoint=1024");
}

}  // namespace
}  // namespace harvella::api
