/*
 * Holds the process-wide clock in a shared pointer guarded by a mutex, and converts time points to
 * and from ISO text. Readers and the replacing call take the same lock, and the slot is never left
 * empty, since a null clock is swapped for a system clock. The text conversions use UTC throughout
 * and do not touch the clock.
 */
#include "base/clock.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>

namespace harvella {
namespace {

class SystemClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

std::shared_ptr<const Clock>& slot() {
  static std::shared_ptr<const Clock> c = std::make_shared<SystemClock>();
  return c;
}
std::mutex& slotMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

const Clock& clock() {
  std::lock_guard<std::mutex> lk(slotMutex());
  return *slot();
}

TimePoint now() {
  std::shared_ptr<const Clock> c;
  {
    std::lock_guard<std::mutex> lk(slotMutex());
    // The copy keeps the clock alive after the lock is released, even if another thread replaces
    // it before the call below.
    c = slot();
  }
  return c->now();
}

void setClock(std::shared_ptr<const Clock> c) {
  std::lock_guard<std::mutex> lk(slotMutex());
  slot() = c ? std::move(c) : std::make_shared<SystemClock>();
}

ScopedClock::ScopedClock(TimePoint t) { setClock(std::make_shared<FixedClock>(t)); }
// Goes back to the system clock, not to whichever clock was in force before, so nested scopes do
// not restore the outer one.
ScopedClock::~ScopedClock() { setClock(nullptr); }

TimePoint parseUtc(const std::string& iso) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (iso.size() < 10 || std::sscanf(iso.c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3)
    throw std::invalid_argument("not an ISO date: " + iso);
  size_t pos = 10;
  long micros = 0;
  int offsetMin = 0;
  if (pos < iso.size() && (iso[pos] == 'T' || iso[pos] == ' ')) {
    if (std::sscanf(iso.c_str() + pos + 1, "%2d:%2d", &h, &mi) != 2)
      throw std::invalid_argument("not an ISO time: " + iso);
    pos += 6;
    if (pos < iso.size() && iso[pos] == ':') {
      std::sscanf(iso.c_str() + pos + 1, "%2d", &s);
      pos += 3;
    }
    if (pos < iso.size() && iso[pos] == '.') {
      ++pos;
      long scale = 100000;
      while (pos < iso.size() && std::isdigit(static_cast<unsigned char>(iso[pos]))) {
        // Digits are weighted from 100000 down: ".25" gives 200000 + 50000 microseconds. After six
        // digits the scale is 0, so further ones are skipped without effect.
        micros += (iso[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
    }
    if (pos < iso.size() && (iso[pos] == '+' || iso[pos] == '-')) {
      int oh = 0, om = 0;
      const char* p = iso.c_str() + pos + 1;
      if (std::sscanf(p, "%2d:%2d", &oh, &om) < 1) std::sscanf(p, "%2d%2d", &oh, &om);
      offsetMin = (oh * 60 + om) * (iso[pos] == '-' ? -1 : 1);
    }
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // The offset is subtracted to reach UTC: 12:00+02:00 has offsetMin 120 and becomes 10:00.
  time_t secs = timegm(&tm) - offsetMin * 60;
  return std::chrono::system_clock::from_time_t(secs) + std::chrono::microseconds(micros);
}

std::string toIsoUtc(TimePoint t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  int frac = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives second 0 and
  // fraction -1, corrected to second -1 and 999.
  if (frac < 0) {
    frac += 1000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return buf;
}

}  // namespace harvella
