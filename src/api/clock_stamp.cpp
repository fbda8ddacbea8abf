/*
 * Formats UTC timestamps with microseconds, and keeps the last stamp in one process-wide atomic so
 * that callers on different threads get distinct, rising values.
 */
#include "api/clock_stamp.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "base/clock.h"

namespace harvella::api {

std::string stampNow() {
  static std::atomic<int64_t> last{0};
  int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(now().time_since_epoch()).count();
  int64_t prev = last.load();
  while (true) {
    // With prev at 100, a clock reading of 90 or 100 gives 101. A failed exchange reloads prev, so
    // next is worked out again.
    int64_t next = us > prev ? us : prev + 1;
    if (last.compare_exchange_weak(prev, next)) {
      us = next;
      break;
    }
  }
  return stampOfMicros(us);
}

std::string stampOfMicros(int64_t us) {
  time_t secs = static_cast<time_t>(us / 1000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(us % 1000000));
  return buf;
}

}  // namespace harvella::api
