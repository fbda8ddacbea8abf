/*
 * Turns instants into Riyadh dates, clock fields, display texts and order-window minutes, and
 * reads timestamp text back into instants. Each calculation shifts the instant by the fixed offset
 * into a local time, then splits it into day and time of day with calendar arithmetic. Overloads
 * without a time read the clock once and pass the value on, so one call never mixes two readings.
 * The text overloads of the formatters parse first and fall back to the text they were given.
 */
#include "base/saudi_time.h"

#include <cstdio>

namespace harvella {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 12> kMonthsShort = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The Riyadh wall clock as a count since the epoch (local time, not an instant).
local_time<nanoseconds> riyadhLocal(TimePoint t) {
  // The shift comes before any split into days: 22:30 UTC on 26 April becomes 01:30 on the 27th,
  // and that is the date the business sees.
  return local_time<nanoseconds>{duration_cast<nanoseconds>(t.time_since_epoch())} +
         SAUDI_UTC_OFFSET;
}

// Floor, unlike a truncating cast, also puts instants before 1970 on the day they belong to.
local_days riyadhDay(TimePoint t) { return floor<days>(riyadhLocal(t)); }

std::string isoDate(local_days d) {
  const year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// Time since the start of the Riyadh day.
nanoseconds riyadhTimeOfDay(TimePoint t) {
  const auto local = riyadhLocal(t);
  return local - floor<days>(local);
}

// ---- strict reading of backend timestamps ----

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  // The end reads as a NUL, so eat and isDigit simply fail there and the parser needs no bounds
  // checks of its own.
  char peek() const { return done() ? '\0' : s_[i_]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // Exactly n decimal digits.
  std::optional<int> digits(size_t n) {
    // On failure the position stays where it was; it moves only once all n characters have proved
    // to be digits.
    if (s_.size() - i_ < n) return std::nullopt;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      const char c = s_[i_ + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    i_ += n;
    return v;
  }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  // Unchecked: call it only after peek has shown a character, because digits relies on the
  // position never passing the end.
  void skip() { ++i_; }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::optional<TimePoint> parseBackendTimestamp(std::string_view text) {
  Cursor c(text);
  const auto y = c.digits(4);
  if (!y || !c.eat('-')) return std::nullopt;
  const auto mo = c.digits(2);
  if (!mo || !c.eat('-')) return std::nullopt;
  const auto d = c.digits(2);
  if (!d) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                           day{static_cast<unsigned>(*d)}};
  // This must come before the conversion to days, which would quietly roll 2026-02-30 over to 2
  // March.
  if (!ymd.ok()) return std::nullopt;
  sys_time<nanoseconds> at = sys_days{ymd};
  if (c.done()) return time_point_cast<TimePoint::duration>(at);

  if (!(c.eat('T') || c.eat(' '))) return std::nullopt;
  const auto h = c.digits(2);
  if (!h || !c.eat(':')) return std::nullopt;
  const auto mi = c.digits(2);
  if (!mi || *h > 23 || *mi > 59) return std::nullopt;
  at += hours{*h} + minutes{*mi};
  if (c.eat(':')) {
    const auto s = c.digits(2);
    if (!s || *s > 59) return std::nullopt;
    at += seconds{*s};
    if (c.eat('.')) {
      // A point needs at least one digit after it, so "12:30:05." is refused.
      if (!c.isDigit()) return std::nullopt;
      long long frac = 0;
      int places = 0;
      for (; c.isDigit(); c.skip()) {
        // Digits past the ninth are consumed but dropped, which keeps the value below one second
        // and free of overflow however long the fraction is.
        if (places < 9) {
          frac = frac * 10 + (c.peek() - '0');
          ++places;
        }
      }
      // Scales what was read to nanoseconds: ".25" gives 25 after two places, and seven more
      // multiplications make 250000000.
      for (; places < 9; ++places) frac *= 10;
      at += nanoseconds{frac};
    }
  }

  if (c.eat('Z') || c.eat('z')) {
    // UTC, as without a zone.
  } else if (c.peek() == '+' || c.peek() == '-') {
    const int sign = c.peek() == '-' ? -1 : 1;
    c.skip();
    const auto oh = c.digits(2);
    if (!oh || *oh > 23) return std::nullopt;
    int om = 0;
    // Minutes may be left out, but once anything follows the hours it must be two digits, with or
    // without a colon before them.
    if (!c.done()) {
      c.eat(':');
      const auto m = c.digits(2);
      if (!m || *m > 59) return std::nullopt;
      om = *m;
    }
    // Local time is ahead of UTC for a positive offset, so the offset is subtracted: 15:48+03:00
    // is 12:48 UTC. The sign covers hours and minutes together, so -03:30 adds three and a half
    // hours.
    at -= sign * (hours{*oh} + minutes{om});
  }
  // Leftover characters reject the whole text instead of being ignored.
  if (!c.done()) return std::nullopt;
  return time_point_cast<TimePoint::duration>(at);
}

SaudiDateTime saudiNow() { return saudiNow(now()); }
SaudiDateTime saudiNow(TimePoint t) {
  const auto local = floor<seconds>(riyadhLocal(t));
  const auto day0 = floor<days>(local);
  const year_month_day ymd{day0};
  const hh_mm_ss hms{local - day0};
  return SaudiDateTime{static_cast<int>(ymd.year()),
                       static_cast<int>(static_cast<unsigned>(ymd.month())),
                       static_cast<int>(static_cast<unsigned>(ymd.day())),
                       static_cast<int>(hms.hours().count()),
                       static_cast<int>(hms.minutes().count()),
                       static_cast<int>(hms.seconds().count())};
}

int saudiDayOfWeek() { return saudiDayOfWeek(now()); }
// c_encoding counts from Sunday as 0, which matches the order of DAY_NAMES.
int saudiDayOfWeek(TimePoint t) { return static_cast<int>(weekday{riyadhDay(t)}.c_encoding()); }

int saudiHour() { return saudiHour(now()); }
int saudiHour(TimePoint t) { return static_cast<int>(floor<hours>(riyadhTimeOfDay(t)).count()); }

std::string saudiDateISO() { return saudiDateISO(now()); }
std::string saudiDateISO(TimePoint t) { return isoDate(riyadhDay(t)); }

std::string saudiTomorrowISO() { return saudiTomorrowISO(now()); }
std::string saudiTomorrowISO(TimePoint t) { return isoDate(riyadhDay(t) + days{1}); }

std::string formatSaudiDate(TimePoint t) {
  const SaudiDateTime w = saudiNow(t);
  char buf[32];
  // Passing data() to %s works because each view covers a whole string literal and so ends in a
  // NUL. Months count from 1, the array from 0.
  std::snprintf(buf, sizeof buf, "%02d %s %04d", w.day, kMonthsShort[w.month - 1].data(), w.year);
  return buf;
}

std::string formatSaudi(TimePoint t) {
  const SaudiDateTime w = saudiNow(t);
  // Hours 0 and 12 both show as 12, told apart by am and pm; 15 shows as 03.
  const int h12 = w.hours % 12 == 0 ? 12 : w.hours % 12;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s, %02d:%02d %s", formatSaudiDate(t).c_str(), h12, w.minutes,
                w.hours < 12 ? "am" : "pm");
  return buf;
}

std::string formatSaudi(std::string_view text) {
  if (text.empty()) return {};
  const auto t = parseBackendTimestamp(text);
  return t ? formatSaudi(*t) : std::string(text);
}

std::string formatSaudiDate(std::string_view text) {
  if (text.empty()) return {};
  const auto t = parseBackendTimestamp(text);
  return t ? formatSaudiDate(*t) : std::string(text);
}

bool isWithinStoreOrderWindow() { return isWithinStoreOrderWindow(now()); }
bool isWithinStoreOrderWindow(TimePoint t) {
  const int h = saudiHour(t);
  return h >= STORE_ORDER_WINDOW.start && h < STORE_ORDER_WINDOW.end;
}

int minutesUntilWindowClose() { return minutesUntilWindowClose(now()); }
int minutesUntilWindowClose(TimePoint t) {
  if (!isWithinStoreOrderWindow(t)) return 0;
  // In the last minute this rounds down to 0 while the window is still open (12:59:30 leaves 30
  // seconds), so 0 alone does not mean closed.
  const auto left = hours{STORE_ORDER_WINDOW.end} - riyadhTimeOfDay(t);
  return static_cast<int>(floor<minutes>(left).count());
}

int minutesUntilWindowOpen() { return minutesUntilWindowOpen(now()); }
int minutesUntilWindowOpen(TimePoint t) {
  const auto sinceMidnight = riyadhTimeOfDay(t);
  auto opens = duration_cast<nanoseconds>(hours{STORE_ORDER_WINDOW.start});
  // At exactly 11:00:00 the next opening is already tomorrow's, giving 1440 minutes; at 10:59:00
  // it is 1.
  if (sinceMidnight >= opens) opens += days{1};
  return static_cast<int>(floor<minutes>(opens - sinceMidnight).count());
}

std::optional<std::pair<std::string, std::string>> resolvePreset(std::string_view key) {
  return resolvePreset(key, now());
}

std::optional<std::pair<std::string, std::string>> resolvePreset(std::string_view key,
                                                                 TimePoint t) {
  const local_days today = riyadhDay(t);
  const auto range = [](local_days from, local_days to) {
    return std::make_optional(std::make_pair(isoDate(from), isoDate(to)));
  };
  if (key == "today") return range(today, today);
  if (key == "yesterday") return range(today - days{1}, today - days{1});
  // Weekday subtraction wraps to 0 through 6, so a Wednesday goes back three days and a Sunday
  // starts its own week.
  if (key == "this_week") return range(today - (weekday{today} - Sunday), today);
  if (key == "this_month") {
    const year_month_day ymd{today};
    return range(local_days{ymd.year() / ymd.month() / 1}, today);
  }
  // Both ends are included, so 29 days back plus today makes 30 dates.
  if (key == "last_30") return range(today - days{29}, today);
  return std::nullopt;
}

}  // namespace harvella
