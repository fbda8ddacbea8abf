/*
 * Builds the view of one stored revision: count chips, changed item lines, changed request fields
 * and a summary sentence. The input is loosely shaped JSON, so missing or mistyped parts are
 * replaced by empty lists, zeros or dashes instead of failing. Chips and lines are worked out
 * separately, since stored totals take precedence over counting the lines.
 */
#include "components/history/revision_summary.h"

#include <cmath>

#include "base/text.h"
#include "components/history/diff_pill.h"
#include "lib/items/pack_units.h"

namespace harvella::web {

using nlohmann::json;

namespace {
// A missing key, a value that is not a number and a parent that is not an object all read as 0.
double num(const json& j, const char* k) {
  if (!j.is_object()) return 0;
  auto it = j.find(k);
  return it != j.end() && it->is_number() ? it->get<double>() : 0;
}

// A request diff's value as text; "—" for an empty one.
std::string valueText(const json& j, const char* k) {
  // The key must be checked before indexing, because a const object may not be indexed by a
  // missing key.
  if (!j.is_object() || !j.contains(k)) return "—";
  const json& v = j[k];
  if (v.is_null()) return "—";
  if (v.is_string()) return v.get<std::string>().empty() ? "—" : v.get<std::string>();
  if (v.is_number()) return formatQty(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "Yes" : "No";
  // Arrays and objects are shown as their JSON text.
  return v.dump();
}

std::string withUnit(const std::string& qty, const std::string& unit) {
  return unit.empty() ? qty : qty + " " + unit;
}

// These four types match the table of counts below; a type added to one needs adding to the other.
bool isChange(const std::string& type) {
  return type == "added" || type == "removed" || type == "increased" || type == "reduced";
}

}  // namespace

json revisionSummaryView(const json& revision) {
  // Anything but an array becomes an empty one, so the loops below need no further checks on the
  // container.
  const json lineDiffs =
      revision.is_object() && revision.contains("line_diffs") && revision["line_diffs"].is_array()
          ? revision["line_diffs"]
          : json::array();
  const json requestDiffs = revision.is_object() && revision.contains("request_diffs") &&
                                    revision["request_diffs"].is_array()
                                ? revision["request_diffs"]
                                : json::array();

  // Counts: the stored totals, else counted from the lines.
  struct Count {
    const char* type;
    const char* totalKey;
    const char* word;
    const char* tone;
    int n = 0;
  };
  Count counts[] = {{"added", "lines_added", "added", "sky"},
                    {"removed", "lines_removed", "removed", "amber"},
                    {"increased", "lines_increased", "increased", "green"},
                    {"reduced", "lines_reduced", "reduced", "rose"}};
  const json totals =
      revision.is_object() && revision.contains("totals") ? revision["totals"] : json(nullptr);
  // Each count is decided on its own: a numeric stored total wins, even a 0, and only a missing
  // one is counted from the lines. A stored lines_added of 5 gives "5 added" although two such
  // lines are present.
  for (auto& c : counts) {
    if (totals.is_object() && totals.contains(c.totalKey) && totals[c.totalKey].is_number()) {
      c.n = totals[c.totalKey].get<int>();
    } else {
      for (const auto& d : lineDiffs)
        if (textField(d, "change_type") == c.type) ++c.n;
    }
  }
  json chips = json::array();
  for (const auto& c : counts)
    if (c.n > 0) chips.push_back({{"label", std::to_string(c.n) + " " + c.word}, {"tone", c.tone}});

  json lines = json::array();
  for (const auto& d : lineDiffs) {
    const std::string type = textField(d, "change_type");
    // Unchanged or unknown types get no line, so a revision holding nothing else is not
    // expandable.
    if (!isChange(type)) continue;
    std::string name = textField(d, "name_en");
    if (name.empty()) name = textField(d, "item_code");
    const std::string unit = textField(d, "unit");
    const double before = num(d, "before_qty"), after = num(d, "after_qty");
    const double delta = num(d, "delta");
    // An added line shows its new quantity, a removed one its old quantity after "was", and the
    // other two show both, without the unit.
    std::string description;
    if (type == "added")
      description = withUnit(formatQty(after), unit);
    else if (type == "removed")
      description = "was " + withUnit(formatQty(before), unit);
    else
      description = formatQty(before) + " → " + formatQty(after);
    json line = {{"name", name.empty() ? std::string("—") : name}, {"description", description}};
    // The pill gets the size of the change without its sign, since the type already tells the
    // direction: a reduced line with delta -3 passes 3. The "pill" key is merged into the line
    // itself.
    line.update(diffPillView(diffPill(type, std::fabs(delta)), true));
    lines.push_back(line);
  }

  json requests = json::array();
  for (const auto& r : requestDiffs) {
    // The readable label is preferred, then the field's key, then a dash.
    std::string label = textField(r, "field_label");
    if (label.empty()) label = textField(r, "field");
    requests.push_back({{"label", label.empty() ? std::string("—") : label},
                        {"before", valueText(r, "before_value")},
                        {"after", valueText(r, "after_value")}});
  }

  std::string summary = textField(revision, "summary_text");
  if (summary.empty()) summary = textField(revision, "summary");
  if (summary.empty()) summary = "No changes";

  // Chips alone do not make the summary expandable; it takes at least one line or request change
  // to open.
  return {{"revision",
           {{"summary", summary},
            {"rejected", textField(revision, "decision") == "rejected"},
            {"chips", chips},
            {"expandable", !lines.empty() || !requests.empty()},
            {"lines", lines},
            {"requests", requests}}}};
}

}  // namespace harvella::web
