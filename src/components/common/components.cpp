/*
 * Builds the JSON that the shared screen partials lay out. Most builders wrap their result in one
 * key of their own, such as "header" or "pager", so that addTo can merge several pieces into one
 * page view without clashes; actionButton returns a bare object because it is nested in others.
 * For a list, the request's text goes through pageNumber first, and pager then fits the number to
 * the real page count. The functions share no changing state.
 */
#include "components/common/components.h"

#include <cmath>
#include <map>
#include <sstream>

#include "base/number_format.h"
#include "lib/people/permissions.h"

namespace harvella::web {

using nlohmann::json;

json actionButton(const ActionButton& b) {
  // Only the fields set: the partial tests each for presence.
  json view = {{"label", b.label}, {"primary", b.primary}};
  // The pairs hold pointers into `b`, so a text is copied only once it is known to be set.
  const std::pair<const char*, const std::string*> optional[] = {{"icon", &b.icon},
                                                                 {"href", &b.href},
                                                                 {"dialog", &b.dialog},
                                                                 {"post", &b.post},
                                                                 {"busy_label", &b.busyLabel}};
  for (const auto& [key, value] : optional)
    if (!value->empty()) view[key] = *value;
  return view;
}

json pageHeader(const std::string& title, const std::string& subtitle, const std::string& icon,
                const std::vector<ActionButton>& actions) {
  json buttons = json::array();
  for (const auto& a : actions) buttons.push_back(actionButton(a));
  return {{"header",
           {{"title", title},
            {"subtitle", subtitle},
            {"icon", icon},
            {"actions", buttons},
            {"has_actions", !buttons.empty()}}}};
}

json emptyState(const std::string& title, const std::string& description, const std::string& icon,
                const std::optional<ActionButton>& action) {
  json view = {{"title", title}, {"description", description}, {"icon", icon}};
  // Without an action the key is left out altogether.
  if (action) view["action"] = actionButton(*action);
  return {{"empty", view}};
}

int64_t pageNumber(const std::string& param) {
  int64_t n = 0;
  for (char c : param) {
    // The size test runs before the next digit is added, so n can't pass 10,000,009 and never
    // overflows. Signs, spaces and letters give page 1, as does a number that grows too long.
    if (c < '0' || c > '9' || n > 1'000'000) return 1;
    n = n * 10 + (c - '0');
  }
  // Covers empty text and "0", which both leave n at 0.
  return n < 1 ? 1 : n;
}

json pager(const std::string& path, const std::string& query, int64_t page, int64_t pageSize,
           int64_t total, const std::string& target, bool totalIsAtLeast) {
  // Rounds up: 45 rows at 20 a page give (45 + 19) / 20 = 3 pages. An empty list still has one
  // page, which keeps the clamp's upper bound from falling below 1. pageSize must be above 0.
  const int64_t pages = total == 0 ? 1 : (total + pageSize - 1) / pageSize;
  // A page past the end, say 9 of 3, becomes the last one; with 45 rows at 20 a page it then shows
  // 41 to 45.
  page = std::clamp<int64_t>(page, 1, pages);
  auto href = [&](int64_t p) {
    std::string q = query;
    // Page 1 carries no page parameter, so its address equals that of the plain list. Query
    // "q=milk" gives "?q=milk&page=2" for page 2 and "?q=milk" for page 1.
    if (p > 1) q += (q.empty() ? "" : "&") + std::string("page=") + std::to_string(p);
    return q.empty() ? path : path + "?" + q;
  };
  json view = {{"from", total == 0 ? 0 : (page - 1) * pageSize + 1},
               {"to", std::min(total, page * pageSize)},
               {"total", total},
               {"at_least", totalIsAtLeast},
               {"target", target},
               {"several", pages > 1}};
  // The links are set only where a neighbouring page exists, so the first page has no prev_href
  // and the last no next_href.
  if (page > 1) view["prev_href"] = href(page - 1);
  if (page < pages) view["next_href"] = href(page + 1);
  return {{"pager", view}};
}

std::string_view statusTone(std::string_view status) {
  // Built once, on the first call. Keys and tones view string literals, so the returned view stays
  // valid for the whole run. Lookup is by exact text, including case.
  static const std::map<std::string_view, std::string_view> tones = {
      {"Draft", "muted"},
      {"Submitted", "blue"},
      {"Submitted to Quality", "blue"},
      {"Pending Quality Review", "blue"},
      {"Received by Quality", "blue"},
      {"Received by Store Team", "indigo"},
      {"Pending Store Manager Review", "indigo"},
      {"Preparing", "amber"},
      {"Pending Delivery Method", "amber"},
      {"Approved", "emerald"},
      {"Approved by Store Manager", "emerald"},
      {"Partially Approved", "orange"},
      {"Ready for Dispatch", "violet"},
      {"Ready for Pickup", "violet"},
      {"Pending Driver Assignment", "violet"},
      {"Dispatched", "purple"},
      {"Out for Delivery", "purple"},
      {"In Transit", "purple"},
      {"Pending Area Manager Review", "sky"},
      {"Rejected by Area Manager", "red"},
      {"Rejected by Store Manager", "red"},
      {"Rejected", "red"},
      {"Rejected by Quality", "red"},
      {"Approved by Area Manager", "cyan"},
      {"Area Manager Assigned", "cyan"},
      {"Driver Assigned", "fuchsia"},
      {"Driver Accepted", "fuchsia"},
      {"Picked Up by Driver", "fuchsia"},
      {"Picked Up", "fuchsia"},
      {"Delivered to Branch", "teal"},
      {"Received by Branch", "teal"},
      {"Received", "teal"},
      {"Received by Destination Branch", "teal"},
      {"Closed", "slate"},
      {"Used", "slate"},
      {"Expired", "zinc"},
  };
  auto it = tones.find(status);
  return it == tones.end() ? "muted" : it->second;
}

json statusBadge(const std::string& status) {
  return {{"badge", {{"status", status}, {"tone", statusTone(status)}}}};
}

json branchPicker(const json& user, const std::vector<json>& branches,
                  const BranchPickerOptions& o) {
  json options = json::array();
  for (const auto& b : branches) {
    // Only a boolean false drops the branch; a missing, null or non-boolean flag keeps it.
    if (b.contains("active") && b["active"].is_boolean() && !b["active"].get<bool>()) continue;
    // Rows written elsewhere may hold nulls; they show as empty text.
    auto text = [&b](const char* key) {
      auto it = b.find(key);
      return it != b.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string id = text("id");
    // A missing or null id has become empty text by now and is skipped, since the option would
    // have no value to submit.
    if (id.empty() || !canSeeBranch(user, id)) continue;
    options.push_back({{"id", id},
                       {"name", text("name")},
                       {"code", text("code")},
                       {"selected", id == o.selected}});
  }
  // If the selected branch was filtered out above, no option is marked as selected.
  return {{"picker",
           {{"name", o.name},
            {"id", o.id},
            {"placeholder", o.placeholder},
            {"include_all", o.includeAll},
            {"all_selected", o.selected == "__all__"},
            {"required", o.required},
            {"options", options}}}};
}

std::string stepperDisplay(std::optional<double> v) {
  // No value and NaN both show as an empty field.
  if (!v || std::isnan(*v)) return "";
  const double r = std::round(*v);
  // Absorbs rounding noise from arithmetic: 2.9999999999 lies 1e-10 from 3 and shows as "3".
  if (std::fabs(*v - r) < 1e-9) return formatFixed(r, 0);  // any size, no "-0"
  std::ostringstream ss;
  // The stream's default of 6 digits would cut 1234.5678 to 1234.57. At 15 digits it survives,
  // while 0.1 + 0.2 still reads 0.3.
  ss.precision(15);
  ss << *v;
  return ss.str();
}

json stepper(const StepperOptions& o) {
  // value, min and max share one formatting, so the limits read like the number they bound.
  // has_max is separate because an absent maximum is sent as empty text.
  return {{"stepper",
           {{"name", o.name},
            {"value", stepperDisplay(o.value)},
            {"integer", o.integerOnly},
            {"min", stepperDisplay(o.min)},
            {"has_max", o.max.has_value()},
            {"max", o.max ? stepperDisplay(*o.max) : ""},
            {"disabled", o.disabled},
            {"compact", o.compact},
            {"suffix", o.suffix},
            {"error", o.error},
            {"label", o.label}}}};
}

json photoUpload(const std::string& name, const std::string& value, const std::string& label,
                 bool required) {
  return {{"photo", {{"name", name}, {"value", value}, {"label", label}, {"required", required}}}};
}

void addTo(nlohmann::json& view, nlohmann::json&& part) {
  // A key already in `view` is overwritten, so two pieces of the same kind can't both be added at
  // the top level. The values of `part` are moved out; don't read it afterwards.
  for (auto& [key, value] : part.items()) view[key] = std::move(value);
}

}  // namespace harvella::web
