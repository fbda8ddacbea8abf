/*
 * Turns computed report data into the JSON that the page partials draw. The functions are
 * independent and keep no state; each wraps its result under one top-level key, and the trend, the
 * paging and the ledger link put null there when they have nothing to show. Text for cells and
 * figures comes from the reports helpers, while the chart's bar positions are calculated here.
 */
#include "components/reports/report_views.h"

#include <algorithm>
#include <cmath>

#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/people/permissions.h"
#include "lib/reports/report_catalog.h"

namespace harvella::web {

using nlohmann::json;
using reports::CellType;

json kpiTiles(const std::vector<reports::Kpi>& kpis) {
  json out = json::array();
  for (const auto& k : kpis)
    out.push_back({{"label", k.label},
                   {"value", k.value},
                   {"sub", k.sub.empty() ? json(nullptr) : json(k.sub)}});
  return {{"kpis", out}};
}

json filterChipsView(const std::vector<std::string>& chips) { return {{"chips", chips}}; }

json reportTable(const std::vector<reports::ReportColumn>& columns, const std::vector<json>& rows) {
  json cols = json::array(), body = json::array();
  // Used for both the header and the cells, so that a column and its values agree on alignment.
  auto numeric = [](CellType t) {
    return t == CellType::Number || t == CellType::Signed || t == CellType::Percent;
  };
  for (const auto& c : columns) cols.push_back({{"label", c.label}, {"numeric", numeric(c.type)}});
  for (const auto& row : rows) {
    json cells = json::array();
    for (size_t i = 0; i < columns.size(); ++i) {
      // A row shorter than the column list is filled up with null cells, and values beyond the
      // last column are dropped, so the body keeps the width of the header. The conditional yields
      // a temporary, which the const reference keeps alive for the loop body.
      const json& v = i < row.size() ? row[i] : json(nullptr);
      cells.push_back({{"text", reports::displayCell(columns[i], v)},
                       {"label", columns[i].label},
                       {"numeric", numeric(columns[i].type)}});
    }
    body.push_back({{"cells", cells}});
  }
  return {{"table", {{"columns", cols}, {"rows", body}, {"has_rows", !body.empty()}}}};
}

json trendChart(const std::string& label, const std::string& bucket,
                const std::vector<reports::TrendPoint>& points) {
  // Requiring two points also keeps the division by `n` and the front() and back() calls below
  // valid.
  if (label.empty() || points.size() < 2) return {{"trend", nullptr}};
  // The drawing area: 1000 × 200 units; bars share the width.
  constexpr int kWidth = 1000, kHeight = 200, kTop = 10;
  // Starting at 0 means that a series without positive values leaves the maximum at 0, which the
  // height calculation tests for before dividing.
  double max = 0, total = 0;
  for (const auto& p : points) {
    max = std::max(max, p.value);
    total += p.value;
  }
  const int n = static_cast<int>(points.size());
  // Whole-number division: 30 points give slots of 33, a gap of 6 and bars 27 wide, the first at x
  // = 3, with 10 units left over at the right. Slots of 6 or less get no gap, since narrow bars
  // need all their width.
  const int slot = std::max(1, kWidth / n);
  const int gap = slot > 6 ? std::max(1, slot / 5) : 0;
  json bars = json::array();
  for (int i = 0; i < n; ++i) {
    const auto& p = points[static_cast<size_t>(i)];
    // The tallest bar gets 190 of the 200 units, which leaves 10 free at the top. With a maximum
    // of 20, a value of 5 gives 47.5, rounded to 48, and so y = 152, as SVG counts y downwards.
    const int h = max > 0 ? static_cast<int>(std::lround(p.value / max * (kHeight - kTop))) : 0;
    // A small positive value keeps at least 2 units so that it stays visible: 1 against a maximum
    // of 1000 would round to 0. Zero and negative values draw no bar.
    const int shown = p.value > 0 ? std::max(h, 2) : 0;
    const std::string when = formatSaudiDate(p.day);
    bars.push_back({{"x", i * slot + gap / 2},
                    {"y", kHeight - shown},
                    {"w", std::max(1, slot - gap)},
                    {"h", shown},
                    {"title", (bucket == "week" ? "Week of " + when : when) + ": " +
                                  reports::kpiNumber(p.value)}});
  }
  const std::string first = formatSaudiDate(points.front().day);
  const std::string last = formatSaudiDate(points.back().day);
  return {
      {"trend",
       {{"label", label + (bucket == "week" ? " per week" : " per day")},
        {"width", kWidth},
        {"height", kHeight},
        {"bars", bars},
        {"max", reports::kpiNumber(max)},
        {"first", first},
        {"last", last},
        {"summary", label + " from " + first + " to " + last + ": " + reports::kpiNumber(total) +
                        " in all, at most " + reports::kpiNumber(max) +
                        (bucket == "week" ? " in a week." : " in a day.")}}}};
}

json reportPaging(const std::string& base, const std::string& cursor,
                  const reports::ReportResult& r) {
  if (r.nextCursor.empty() && cursor.empty()) return {{"paging", nullptr}};
  // The cursor is appended with "&", so `base` must already contain a "?" query. The "first" link
  // is the plain `base`, which drops the cursor.
  return {{"paging",
           {{"next", r.nextCursor.empty() ? json(nullptr)
                                          : json(base + "&cursor=" + percentEncode(r.nextCursor))},
            {"first", cursor.empty() ? json(nullptr) : json(base)},
            {"shown", std::to_string(r.rows.size()) + " shown of " +
                          reports::kpiNumber(static_cast<double>(r.total))}}}};
}

json itemLedgerLink(const json& user, const std::string& itemId, const std::string& branchId,
                    const std::string& label, const std::string& variant) {
  if (itemId.empty() || !reports::canSeeReport(user, "item_ledger"))
    return {{"ledger_link", nullptr}};
  std::string branch = branchId;
  // A branch given by the caller wins. Without one, only a list of exactly one allowed branch
  // fills it in; with no list or several branches the link carries no branchId.
  if (branch.empty())
    if (const auto allowed = allowedBranchIds(user); allowed && allowed->size() == 1)
      branch = allowed->front();
  const std::string href = "/reports?report=item_ledger&itemId=" + percentEncode(itemId) +
                           (branch.empty() ? "" : "&branchId=" + percentEncode(branch));
  // Exactly one of the three flags is true, as a variant other than "button" or "menu" counts as
  // the icon.
  return {{"ledger_link",
           {{"href", href},
            {"label", label},
            {"icon", variant != "button" && variant != "menu"},
            {"button", variant == "button"},
            {"menu", variant == "menu"}}}};
}

}  // namespace harvella::web
