/*
 * Checks that clock readings, timestamps, date ranges and the store order window follow Riyadh
 * time, UTC+3, whatever zone the machine is in. Most tests pass an explicit instant, usually built
 * from a Riyadh wall-clock time, and compare it with dates or minutes worked out by hand. One test
 * instead injects a clock and moves the process to another time zone, to check the overloads that
 * take no instant. Many cases sit just either side of a Riyadh midnight, where the UTC date is
 * still the day before.
 */
#include "base/saudi_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace harvella {
namespace {

// An instant given as Riyadh wall-clock time "YYYY-MM-DDTHH:MM:SS".
TimePoint riyadh(const std::string& local) { return parseUtc(local + "+03:00"); }

// Runs the body with the process time zone set far from Riyadh, so any use of
// the machine's local time shows up as a wrong answer.
class ForeignMachineZone {
 public:
  ForeignMachineZone() {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "America/Los_Angeles", 1);
    // Makes the C library take up the new zone now. TZ belongs to the whole process, so other
    // threads would see the change as well.
    tzset();
  }
  // A variable that was not set is removed again rather than set to an empty string, which is a
  // different state.
  ~ForeignMachineZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(SaudiClock, WallClockIsUtcPlusThreeAcrossDateBoundaries) {
  struct Case {
    const char* utc;
    SaudiDateTime wall;
    // Counts from Sunday as 0 to Saturday as 6; 2026-04-26 is a Sunday.
    int weekday;
    const char* today;
    const char* tomorrow;
  };
  // The last case is a leap year: 22:00 UTC on 28 February is 01:00 on the 29th in Riyadh, and the
  // day after is 1 March.
  const Case cases[] = {
      {"2026-04-26T12:48:05Z", {2026, 4, 26, 15, 48, 5}, 0, "2026-04-26", "2026-04-27"},
      // 21:00 UTC is already the next Riyadh day.
      {"2026-04-25T21:00:00Z", {2026, 4, 26, 0, 0, 0}, 0, "2026-04-26", "2026-04-27"},
      {"2026-04-25T20:59:59Z", {2026, 4, 25, 23, 59, 59}, 6, "2026-04-25", "2026-04-26"},
      {"2026-12-31T20:30:00Z", {2026, 12, 31, 23, 30, 0}, 4, "2026-12-31", "2027-01-01"},
      {"2026-12-31T21:30:00Z", {2027, 1, 1, 0, 30, 0}, 5, "2027-01-01", "2027-01-02"},
      {"2028-02-28T22:00:00Z", {2028, 2, 29, 1, 0, 0}, 2, "2028-02-29", "2028-03-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    const TimePoint t = parseUtc(c.utc);
    EXPECT_EQ(saudiNow(t), c.wall);
    EXPECT_EQ(saudiDayOfWeek(t), c.weekday);
    EXPECT_EQ(saudiHour(t), c.wall.hours);
    EXPECT_EQ(saudiDateISO(t), c.today);
    EXPECT_EQ(saudiTomorrowISO(t), c.tomorrow);
  }
}

TEST(SaudiClock, DefaultOverloadsReadTheInjectedClockNotTheMachineZone) {
  ForeignMachineZone zone;
  // 00:30 in Riyadh is 21:30 UTC and 14:30 in Los Angeles, both on 25 April, so reading either of
  // those zones gives the wrong date.
  ScopedClock clock(riyadh("2026-04-26T00:30:00"));
  EXPECT_EQ(saudiDateISO(), "2026-04-26");
  EXPECT_EQ(saudiTomorrowISO(), "2026-04-27");
  EXPECT_EQ(saudiHour(), 0);
  EXPECT_EQ(saudiDayOfWeek(), 0);
  EXPECT_EQ(saudiNow(), (SaudiDateTime{2026, 4, 26, 0, 30, 0}));
  EXPECT_EQ(resolvePreset("yesterday"),
            std::make_pair(std::string("2026-04-25"), std::string("2026-04-25")));
  EXPECT_FALSE(isWithinStoreOrderWindow());
  // From 00:30 to the opening at 11:00 is 10 hours 30 minutes, 630 minutes.
  EXPECT_EQ(minutesUntilWindowOpen(), 630);
}

TEST(SaudiTimestamp, ZonelessIsUtcAndZonesAreHonoured) {
  const TimePoint base = parseUtc("2026-04-26T12:48:00Z");
  struct Case {
    const char* text;
    TimePoint expected;
  };
  // Text without a zone is read as UTC. An offset is subtracted to reach UTC: 15:48 at +03:00 is
  // 12:48, and 07:18 at -05:30 is 12:48 as well. A date alone means midnight UTC, not midnight in
  // Riyadh.
  const Case cases[] = {
      {"2026-04-26T12:48:00", base},
      {"2026-04-26 12:48:00", base},
      {"2026-04-26T12:48", base},
      {"2026-04-26T12:48:00Z", base},
      {"2026-04-26T12:48:00.250", base + std::chrono::milliseconds(250)},
      {"2026-04-26T12:48:00.123456Z", base + std::chrono::microseconds(123456)},
      {"2026-04-26T15:48:00+03:00", base},
      {"2026-04-26T15:48:00+0300", base},
      {"2026-04-26 12:48:00+00", base},
      {"2026-04-26T07:18:00-05:30", base},
      {"2026-04-26", parseUtc("2026-04-26T00:00:00Z")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = parseBackendTimestamp(c.text);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.expected);
  }
}

// The whole text has to match: surrounding spaces, trailing junk, half-written offsets and a dot
// without digits all fail. Dates are checked against the calendar, so 30 February is refused
// rather than rolled over to March, and so is hour 24.
TEST(SaudiTimestamp, RejectsTextThatIsNotATimestamp) {
  for (const char* text :
       {"", "yesterday", "2026-4-26", "2026-04-26T", "2026-04-26T12", "2026-04-26T1248",
        "2026-02-30T10:00:00", "2026-13-01", "2026-04-26T24:00:00", "2026-04-26T12:60:00",
        "2026-04-26T12:48:00X", "2026-04-26T12:48:00+3", "2026-04-26T12:48:00+03:",
        "2026-04-26T12:48:00.", " 2026-04-26", "2026-04-26T12:48:00Z junk"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseBackendTimestamp(text).has_value());
  }
}

TEST(SaudiFormat, ShowsRiyadhTimeInBritishEnglish) {
  struct Case {
    const char* text;
    const char* dateTime;
    const char* date;
  };
  // A bare date shows 03:00 am because it is read as midnight UTC and then moved to Riyadh.
  // Midnight prints as 12:00 am and noon hours as pm.
  const Case cases[] = {
      {"2026-04-26T12:48:00", "26 Apr 2026, 03:48 pm", "26 Apr 2026"},
      {"2026-04-26T12:48:00Z", "26 Apr 2026, 03:48 pm", "26 Apr 2026"},
      {"2026-04-26 12:48:00+03:00", "26 Apr 2026, 12:48 pm", "26 Apr 2026"},
      // Late UTC evening is already the next Riyadh day.
      {"2026-04-26T22:30:00", "27 Apr 2026, 01:30 am", "27 Apr 2026"},
      {"2026-04-26T21:00:00Z", "27 Apr 2026, 12:00 am", "27 Apr 2026"},
      {"2026-04-26T09:05:00Z", "26 Apr 2026, 12:05 pm", "26 Apr 2026"},
      {"2026-12-31T21:15:00Z", "01 Jan 2027, 12:15 am", "01 Jan 2027"},
      {"2026-09-03", "03 Sep 2026, 03:00 am", "03 Sep 2026"},
      // Empty stays empty; anything unreadable is shown as it came.
      {"", "", ""},
      {"not a date", "not a date", "not a date"},
      {"2026-02-30T10:00:00", "2026-02-30T10:00:00", "2026-02-30T10:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatSaudi(c.text), c.dateTime);
    EXPECT_EQ(formatSaudiDate(c.text), c.date);
  }
}

TEST(SaudiWindow, OpensAtElevenAndClosesAtThirteenRiyadhTime) {
  struct Case {
    const char* local;
    bool open;
    int untilClose;
    int untilOpen;
  };
  // The window includes 11:00:00 and excludes 13:00:00. Minutes are cut down to whole ones: at
  // 12:01:30 there are 58.5 left, given as 58. So 0 does not tell the state: 10:59:59 has 0
  // minutes until opening but is still closed, and 12:59:30 has 0 until closing but is still open.
  // While open, untilOpen points to the next day, 1440 at exactly 11:00.
  const Case cases[] = {
      {"2026-04-26T00:30:00", false, 0, 630},   {"2026-04-26T10:59:59", false, 0, 0},
      {"2026-04-26T11:00:00", true, 120, 1440}, {"2026-04-26T12:01:30", true, 58, 1378},
      {"2026-04-26T12:59:30", true, 0, 1320},   {"2026-04-26T13:00:00", false, 0, 1320},
      {"2026-04-26T23:59:30", false, 0, 660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    const TimePoint t = riyadh(c.local);
    EXPECT_EQ(isWithinStoreOrderWindow(t), c.open);
    EXPECT_EQ(minutesUntilWindowClose(t), c.untilClose);
    EXPECT_EQ(minutesUntilWindowOpen(t), c.untilOpen);
  }
}

TEST(SaudiPreset, ResolvesRangesOnRiyadhCalendarDates) {
  struct Case {
    const char* local;
    const char* key;
    const char* from;
    const char* to;
  };
  // Weeks start on Sunday, and a range ends today rather than at the end of its week or month.
  // last_30 includes today: from 31 January to 1 March 2026 is 1 + 28 + 1 = 30 days, while the
  // leap year 2028 starts on 1 February, 29 + 1.
  const Case cases[] = {
      // 2026-04-26 is a Sunday, 2026-05-02 a Saturday.
      {"2026-04-26T10:00:00", "today", "2026-04-26", "2026-04-26"},
      {"2026-04-26T10:00:00", "this_week", "2026-04-26", "2026-04-26"},
      {"2026-05-02T10:00:00", "this_week", "2026-04-26", "2026-05-02"},
      {"2026-04-29T23:59:59", "this_week", "2026-04-26", "2026-04-29"},
      // Just after Riyadh midnight the UTC date is still the day before.
      {"2026-04-26T00:30:00", "yesterday", "2026-04-25", "2026-04-25"},
      {"2026-04-26T00:30:00", "today", "2026-04-26", "2026-04-26"},
      {"2026-03-01T08:00:00", "yesterday", "2026-02-28", "2026-02-28"},
      {"2026-03-01T08:00:00", "this_month", "2026-03-01", "2026-03-01"},
      {"2026-03-01T08:00:00", "last_30", "2026-01-31", "2026-03-01"},
      {"2028-03-01T08:00:00", "last_30", "2028-02-01", "2028-03-01"},
      {"2026-04-26T10:00:00", "this_month", "2026-04-01", "2026-04-26"},
      {"2026-01-01T01:00:00", "yesterday", "2025-12-31", "2025-12-31"},
      {"2026-01-01T01:00:00", "this_week", "2025-12-28", "2026-01-01"},
      {"2026-01-01T01:00:00", "this_month", "2026-01-01", "2026-01-01"},
      {"2026-01-01T01:00:00", "last_30", "2025-12-03", "2026-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " at " + c.local);
    const auto range = resolvePreset(c.key, riyadh(c.local));
    // ASSERT because the next lines dereference the range.
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->first, c.from);
    EXPECT_EQ(range->second, c.to);
  }
}

// custom is a listed key whose dates come from elsewhere, so it gives no range, just like a key
// that does not exist.
TEST(SaudiPreset, CustomAndUnknownKeysHaveNoRange) {
  const TimePoint t = riyadh("2026-04-26T10:00:00");
  EXPECT_FALSE(resolvePreset("custom", t).has_value());
  EXPECT_FALSE(resolvePreset("last_7", t).has_value());
  EXPECT_FALSE(resolvePreset("", t).has_value());
}

// Ties the list to the resolver: a preset added to DATE_PRESETS without a range in resolvePreset
// fails here.
TEST(SaudiPreset, EveryListedPresetButCustomResolves) {
  const TimePoint t = riyadh("2026-04-26T10:00:00");
  for (const auto& p : DATE_PRESETS) {
    SCOPED_TRACE(p.key);
    EXPECT_EQ(resolvePreset(p.key, t).has_value(), p.key != "custom");
  }
}

}  // namespace
}  // namespace harvella
