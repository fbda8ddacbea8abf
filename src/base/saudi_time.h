// Riyadh time: business dates, wall-clock reads, display formatting, the daily
// store-order window and report date presets.
//
// Riyadh is UTC+3 all year (no daylight saving), so everything here is a fixed
// offset from UTC plus calendar arithmetic; the machine's own time zone and
// locale are never consulted. Functions without a TimePoint read harvella::now().
#pragma once
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"

namespace harvella {

inline constexpr std::string_view SAUDI_TZ = "Asia/Riyadh";
inline constexpr std::chrono::hours SAUDI_UTC_OFFSET{3};

// Indexed 0 = Sunday … 6 = Saturday, the numbering of every branch schedule.
inline constexpr std::array<std::string_view, 7> DAY_NAMES = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
inline constexpr std::array<std::string_view, 7> DAY_NAMES_SHORT = {"Sun", "Mon", "Tue", "Wed",
                                                                    "Thu", "Fri", "Sat"};

// The daily store-order window in Riyadh hours: open from `start`:00 up to,
// but not including, `end`:00.
struct StoreOrderWindow {
  int start;
  int end;
};
inline constexpr StoreOrderWindow STORE_ORDER_WINDOW{11, 13};

// Riyadh wall-clock fields. For calendar arithmetic and field reads only; it is
// not an instant.
struct SaudiDateTime {
  int year;
  int month;    // 1–12
  int day;      // 1–31
  int hours;    // 0–23
  int minutes;  // 0–59
  int seconds;  // 0–59

  bool operator==(const SaudiDateTime&) const = default;
};

SaudiDateTime saudiNow();
SaudiDateTime saudiNow(TimePoint t);

// 0 = Sunday … 6 = Saturday.
int saudiDayOfWeek();
int saudiDayOfWeek(TimePoint t);

int saudiHour();
int saudiHour(TimePoint t);

// The Riyadh calendar date as "YYYY-MM-DD".
std::string saudiDateISO();
std::string saudiDateISO(TimePoint t);
std::string saudiTomorrowISO();
std::string saudiTomorrowISO(TimePoint t);

// Reads a timestamp as the backend hands it out. "YYYY-MM-DD" followed by "T"
// or a space and "HH:MM[:SS[.fraction]]" is UTC unless it carries "Z" or an
// offset ("+03:00", "+0300", "+03"), which is honoured. A bare date is midnight
// UTC. Anything else (including impossible dates such as 2026-02-30) gives
// nullopt.
std::optional<TimePoint> parseBackendTimestamp(std::string_view text);

// "26 Apr 2026, 03:48 pm" in Riyadh time. Empty text gives ""; text that is
// not a timestamp is returned unchanged.
std::string formatSaudi(std::string_view text);
std::string formatSaudi(TimePoint t);

// "26 Apr 2026" in Riyadh time; same rules for empty and unreadable text.
std::string formatSaudiDate(std::string_view text);
std::string formatSaudiDate(TimePoint t);

// True from 11:00:00 up to 12:59:59 Riyadh time.
bool isWithinStoreOrderWindow();
bool isWithinStoreOrderWindow(TimePoint t);

// Whole minutes (rounded down) until 13:00 while the window is open, else 0.
int minutesUntilWindowClose();
int minutesUntilWindowClose(TimePoint t);

// Whole minutes (rounded down) until the next 11:00: today's when it is not yet
// 11:00, otherwise tomorrow's.
int minutesUntilWindowOpen();
int minutesUntilWindowOpen(TimePoint t);

struct DatePreset {
  std::string_view key;
  std::string_view label;
};
inline constexpr std::array<DatePreset, 6> DATE_PRESETS = {{
    {"today", "Today"},
    {"yesterday", "Yesterday"},
    {"this_week", "This Week"},
    {"this_month", "This Month"},
    {"last_30", "Last 30 Days"},
    {"custom", "Custom"},
}};

// The (from, to) Riyadh dates "YYYY-MM-DD" of a preset; nullopt for "custom"
// and for keys that are not presets.
std::optional<std::pair<std::string, std::string>> resolvePreset(std::string_view key);
std::optional<std::pair<std::string, std::string>> resolvePreset(std::string_view key, TimePoint t);

}  // namespace harvella
