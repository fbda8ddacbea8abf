// The shared filter bar of the reports: its state as a request carries it,
// presets, the summary chips and the Riyadh-day window as instants. Pure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace harvella::reports {

// "No restriction" in a choice filter.
inline constexpr std::string_view kAll = "__all__";

struct ReportFilters {
  std::string preset = "last_30";
  std::string dateFrom;  // Riyadh dates "YYYY-MM-DD", empty: open end
  std::string dateTo;
  std::string branch = "__all__";
  std::string status = "__all__";
  std::string orderType = "__all__";
  std::string sourceType = "__all__";
  std::string movementType = "__all__";
  std::string reference;
  std::string user;
  std::string item;
  std::string category;
  std::string threshold;
};

// The request parameter names, one per field.
namespace param {
inline constexpr std::string_view kPreset = "preset";
inline constexpr std::string_view kFrom = "from";
inline constexpr std::string_view kTo = "to";
inline constexpr std::string_view kBranch = "branch";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kOrderType = "orderType";
inline constexpr std::string_view kSourceType = "sourceType";
inline constexpr std::string_view kMovementType = "movementType";
inline constexpr std::string_view kReference = "ref";
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kItem = "item";
inline constexpr std::string_view kCategory = "category";
inline constexpr std::string_view kThreshold = "threshold";
// The dates the form showed (hidden fields), to tell an edited date from a
// newly chosen preset.
inline constexpr std::string_view kShownFrom = "shownFrom";
inline constexpr std::string_view kShownTo = "shownTo";
}  // namespace param

// Reads the filters from request parameters (`get` answers "" for a missing
// one). The preset's dates win unless the request names other dates, which
// make it "Custom"; a date that is not a calendar date is dropped; "All" and
// empty selections read as "__all__". Presets resolve at `now`.
using ParamGetter = std::function<std::string(std::string_view)>;
ReportFilters readReportFilters(const ParamGetter& get, TimePoint now);

// The filters as query parameters ("preset=last_30&from=…"), values encoded;
// defaults left out.
std::string filterQuery(const ReportFilters& f);
// True for a real calendar date "YYYY-MM-DD".
bool isCalendarDate(std::string_view s);
// The date `days` after a calendar date.
std::string addDays(std::string_view date, int days);
// Days from `from` to `to` (both calendar dates), to − from.
int daysBetween(std::string_view from, std::string_view to);

// The instant at which the Riyadh day `date` begins, as the prefix of a UTC
// stamp ("2026-04-25T21:00:00" for 2026-04-26): every stored stamp of that
// instant or later compares greater or equal as text.
std::string riyadhDayStartUtc(std::string_view date);

// Stored stamps within the window: at or after `from`'s Riyadh midnight and
// before the Riyadh midnight after `to`. Empty for an open end.
struct InstantWindow {
  std::string fromUtc;
  std::string toUtc;  // exclusive
};
InstantWindow instantWindow(const ReportFilters& f);

// The Riyadh calendar date of a stored UTC stamp ("" when unreadable).
std::string riyadhDateOf(std::string_view utcStamp);

// The chips of the filter summary: "{from} → {to}" ("…" for a missing end),
// "Branch: {name}" or "All branches", then each set filter with its label.
std::vector<std::string> filterChips(const ReportFilters& f, const std::string& branchName);

}  // namespace harvella::reports
