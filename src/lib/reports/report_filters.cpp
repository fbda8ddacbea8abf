/*
 * Turns request parameters into a ReportFilters and that state back into a query string, summary
 * chips and a UTC window for stored stamps. readReportFilters cleans each value and decides
 * whether the preset or the given dates set the range. The date helpers rest on parseDate, which
 * refuses anything but a real date, and they answer an unreadable date with an empty string or
 * zero instead of throwing. instantWindow relies on this to keep an open end open.
 */
#include "lib/reports/report_filters.h"

#include <chrono>
#include <cstdio>

#include "base/saudi_time.h"
#include "base/text.h"

namespace harvella::reports {

namespace {

using namespace std::chrono;

std::optional<year_month_day> parseDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // Checking each digit first means std::stoi below cannot throw.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  const int y = std::stoi(std::string(s.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(s.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(s.substr(8, 2))));
  const year_month_day ymd{year{y}, month{m}, day{d}};
  // Refuses well-formed but impossible dates such as 2026-02-30.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string iso(year_month_day ymd) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

std::string choice(const std::string& v) {
  const std::string t = trim(v);
  return t.empty() || t == "All" ? std::string("__all__") : t;
}

}  // namespace

bool isCalendarDate(std::string_view s) { return parseDate(s).has_value(); }

std::string addDays(std::string_view date, int n) {
  const auto ymd = parseDate(date);
  if (!ymd) return "";
  // Counting in sys_days carries over months and leap years: 2026-02-28 plus 1 gives 2026-03-01.
  return iso(year_month_day{sys_days{*ymd} + days{n}});
}

int daysBetween(std::string_view from, std::string_view to) {
  const auto a = parseDate(from), b = parseDate(to);
  if (!a || !b) return 0;
  // Negative when `to` is earlier. Zero can mean the same day or an unreadable date.
  return static_cast<int>((sys_days{*b} - sys_days{*a}).count());
}

std::string riyadhDayStartUtc(std::string_view date) {
  // Riyadh is UTC+3 all year, so its midnight is 21:00 UTC on the day before.
  const std::string before = addDays(date, -1);
  return before.empty() ? "" : before + "T21:00:00";
}

InstantWindow instantWindow(const ReportFilters& f) {
  InstantWindow w;
  if (!f.dateFrom.empty()) w.fromUtc = riyadhDayStartUtc(f.dateFrom);
  // The end is the start of the following day: with both dates 2026-04-26 the window runs from
  // 2026-04-25T21:00:00 up to, not including, 2026-04-26T21:00:00.
  if (!f.dateTo.empty()) w.toUtc = riyadhDayStartUtc(addDays(f.dateTo, 1));
  return w;
}

std::string riyadhDateOf(std::string_view stamp) {
  const auto t = parseBackendTimestamp(stamp);
  return t ? saudiDateISO(*t) : std::string();
}

ReportFilters readReportFilters(const ParamGetter& get, TimePoint now) {
  ReportFilters f;
  const std::string preset = trim(get(param::kPreset));
  std::string from = trim(get(param::kFrom)), to = trim(get(param::kTo));
  if (!from.empty() && !isCalendarDate(from)) from.clear();
  if (!to.empty() && !isCalendarDate(to)) to.clear();
  // Clearing both dates does not count as an edit, so the preset's range returns; only preset
  // "custom" leaves both ends open.
  const bool datesGiven = !from.empty() || !to.empty();
  const auto range = resolvePreset(preset.empty() ? std::string_view("last_30") : preset, now);
  // The form carries the dates it showed: dates the person changed make the
  // preset "Custom"; a preset chosen over unchanged dates wins.
  const bool formPost = !get(param::kShownFrom).empty() || !get(param::kShownTo).empty();
  // If the form showed 2026-04-01 to 2026-04-30 and `from` comes back as 2026-04-10, the range is
  // custom. Without shown dates, as in a plain link, the dates are compared with the preset's own
  // range.
  const bool datesEdited =
      datesGiven &&
      (formPost ? from != trim(get(param::kShownFrom)) || to != trim(get(param::kShownTo))
                : !range || range->first != from || range->second != to);
  if (preset == "custom" || datesEdited) {
    f.preset = "custom";
    f.dateFrom = from;
    f.dateTo = to;
  } else if (range) {
    f.preset = preset.empty() ? "last_30" : preset;
    f.dateFrom = range->first;
    f.dateTo = range->second;
  } else {  // an unknown preset: the defaults
    // f.preset keeps its initial "last_30", matching the dates set here.
    const auto def = resolvePreset("last_30", now);
    f.dateFrom = def->first;
    f.dateTo = def->second;
  }
  f.branch = choice(get(param::kBranch));
  f.status = choice(get(param::kStatus));
  f.orderType = choice(get(param::kOrderType));
  f.sourceType = choice(get(param::kSourceType));
  f.movementType = choice(get(param::kMovementType));
  // Free text is only trimmed, so "All" typed here is a literal search value.
  f.reference = trim(get(param::kReference));
  f.user = trim(get(param::kUser));
  f.item = trim(get(param::kItem));
  f.category = trim(get(param::kCategory));
  f.threshold = trim(get(param::kThreshold));
  return f;
}

std::string filterQuery(const ReportFilters& f) {
  std::string q;
  auto add = [&](std::string_view name, const std::string& v, std::string_view def = "") {
    if (v.empty() || v == def) return;
    if (!q.empty()) q += '&';
    q += std::string(name) + "=" + percentEncode(v);
  };
  add(param::kPreset, f.preset, "last_30");
  // Other presets travel without dates, so an opened link resolves them afresh at that time.
  if (f.preset == "custom") {
    add(param::kFrom, f.dateFrom);
    add(param::kTo, f.dateTo);
  }
  add(param::kBranch, f.branch, "__all__");
  add(param::kStatus, f.status, "__all__");
  add(param::kOrderType, f.orderType, "__all__");
  add(param::kSourceType, f.sourceType, "__all__");
  add(param::kMovementType, f.movementType, "__all__");
  add(param::kReference, f.reference);
  add(param::kUser, f.user);
  add(param::kItem, f.item);
  add(param::kCategory, f.category);
  add(param::kThreshold, f.threshold);
  return q;
}

std::vector<std::string> filterChips(const ReportFilters& f, const std::string& branchName) {
  std::vector<std::string> chips;
  if (!f.dateFrom.empty() || !f.dateTo.empty())
    chips.push_back((f.dateFrom.empty() ? "…" : f.dateFrom) + " → " +
                    (f.dateTo.empty() ? "…" : f.dateTo));
  chips.push_back(f.branch == "__all__" ? "All branches" : "Branch: " + branchName);
  // `isChoice` limits the "__all__" test to choice filters; in free text that value would be shown
  // as typed.
  auto add = [&](const char* label, const std::string& v, bool isChoice) {
    if (v.empty() || (isChoice && v == "__all__")) return;
    chips.push_back(label + v);
  };
  add("Status: ", f.status, true);
  add("Type: ", f.orderType, true);
  add("Source: ", f.sourceType, true);
  add("Movement: ", f.movementType, true);
  add("Ref: ", f.reference, false);
  add("User: ", f.user, false);
  add("Item: ", f.item, false);
  add("Category: ", f.category, false);
  return chips;
}

}  // namespace harvella::reports
