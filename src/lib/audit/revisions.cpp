/*
 * Compares two versions of a record's lines and puts the outcome into numbers and words. diffLines
 * matches lines by item id and gives each a change type. totalsFromLineDiffs adds those up, and
 * summaryText turns the totals into one sentence; each step reads the JSON keys the one before it
 * wrote. The change type strings are shared by the diffs, the totals and the pills, so a new type
 * has to be handled in each place.
 */
#include "lib/audit/revisions.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "lib/items/pack_units.h"

namespace harvella {

namespace {

using nlohmann::json;

// A change smaller than this is binary noise, not a change.
constexpr double kDeltaTolerance = 1e-9;

// The id a line is matched by; empty when it has none.
std::string lineKey(const json& line) {
  // Numeric ids are turned into text, so an id stored as 42 in one list matches "42" in the other.
  const json& id = fieldOf(line, "item_id");
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return id.dump();
  return {};
}

// The pointers refer into the JSON array given to indexLines, which must outlive this index and
// stay unchanged.
struct IndexedLines {
  std::vector<std::string> order;  // distinct ids in list order
  std::unordered_map<std::string, const json*> byId;
};

IndexedLines indexLines(const json& lines) {
  IndexedLines out;
  if (!lines.is_array()) return out;
  for (const json& line : lines) {
    std::string key = lineKey(line);
    if (key.empty()) continue;
    // The first line with an id wins. Later lines with the same id are neither compared nor
    // counted, and lines without an id are skipped above.
    if (out.byId.emplace(key, &line).second) out.order.push_back(key);
  }
  return out;
}

// The quantity of a line, falling back to the previous stage's field when
// its own is blank; 0 with no value.
double qtyWithFallback(const json& line, std::string_view field, std::string_view prevField) {
  const json* value = &fieldOf(line, field);
  if (isBlank(*value) && !prevField.empty()) value = &fieldOf(line, prevField);
  return isBlank(*value) ? 0.0 : numberOr0(*value);
}

json lineDiff(const json& detailsFrom, std::string_view changeType, double before, double after,
              double delta) {
  return json{{"item_id", fieldOf(detailsFrom, "item_id")},
              {"item_code", textField(detailsFrom, "item_code")},
              {"name_en", textField(detailsFrom, "name_en")},
              {"name_ar", textField(detailsFrom, "name_ar")},
              {"unit", textField(detailsFrom, "unit")},
              {"change_type", changeType},
              {"before_qty", before},
              {"after_qty", after},
              {"delta", delta}};
}

std::string withCount(double n, std::string_view one, std::string_view many) {
  return formatQty(n) + std::string(n == 1 ? one : many);
}

}  // namespace

std::string roleShortLabel(std::string_view role) {
  for (const auto& [key, label] : ROLE_SHORT) {
    if (key == role) return std::string(label);
  }
  return "User";
}

// The result lists the old lines in their order, whether kept or removed, followed by the new ones
// in theirs.
json diffLines(const json& before, const json& after, std::string_view qtyField,
               std::string_view prevField) {
  IndexedLines was = indexLines(before);
  IndexedLines now = indexLines(after);
  json diffs = json::array();
  for (const std::string& id : was.order) {
    const json& oldLine = *was.byId.at(id);
    // Only the old side falls back to `prevField`. On the new side a blank quantity counts as 0,
    // so a line going from 5 to blank is reduced by 5.
    double beforeQty = qtyWithFallback(oldLine, qtyField, prevField);
    auto match = now.byId.find(id);
    if (match == now.byId.end()) {
      // A removed line carries delta 0 and keeps its quantity in `before_qty`, which is where the
      // totals read it. Its details come from the old line, as there is no new one.
      diffs.push_back(lineDiff(oldLine, "removed", beforeQty, 0, 0));
      continue;
    }
    const json& newLine = *match->second;
    double afterQty = numberOr0(fieldOf(newLine, qtyField));
    double delta = afterQty - beforeQty;
    // The tolerance absorbs floating-point error: 0.1 + 0.2 against 0.3 differs by about 6e-17 and
    // counts as unchanged, with the delta stored as exactly 0.
    if (delta > kDeltaTolerance) {
      diffs.push_back(lineDiff(newLine, "increased", beforeQty, afterQty, delta));
    } else if (delta < -kDeltaTolerance) {
      diffs.push_back(lineDiff(newLine, "reduced", beforeQty, afterQty, delta));
    } else {
      diffs.push_back(lineDiff(newLine, "unchanged", beforeQty, afterQty, 0));
    }
  }
  for (const std::string& id : now.order) {
    if (was.byId.count(id)) continue;
    const json& newLine = *now.byId.at(id);
    double afterQty = numberOr0(fieldOf(newLine, qtyField));
    diffs.push_back(lineDiff(newLine, "added", 0, afterQty, afterQty));
  }
  return diffs;
}

// With one line added at 4, one removed at 3 and one going from 5 to 2, the quantity increased is
// 4, the quantity reduced is 3 + 3 = 6 and the net is 4 - 3 - 3 = -2. Both quantity sums stay
// positive for reductions; only the net carries a sign.
json totalsFromLineDiffs(const json& diffs, std::size_t requestDiffCount) {
  int added = 0, removed = 0, increased = 0, reduced = 0, unchanged = 0;
  double qtyIncreased = 0, qtyReduced = 0, net = 0;
  if (diffs.is_array()) {
    for (const json& d : diffs) {
      std::string type = textField(d, "change_type");
      if (type == "added") {
        double q = numberOr0(fieldOf(d, "after_qty"));
        ++added;
        qtyIncreased += q;
        net += q;
      } else if (type == "removed") {
        double q = numberOr0(fieldOf(d, "before_qty"));
        ++removed;
        qtyReduced += q;
        net -= q;
      } else if (type == "increased") {
        double delta = numberOr0(fieldOf(d, "delta"));
        ++increased;
        qtyIncreased += delta;
        net += delta;
      } else if (type == "reduced") {
        double delta = numberOr0(fieldOf(d, "delta"));
        ++reduced;
        qtyReduced += std::fabs(delta);
        net += delta;
      } else {
        // A missing or unknown change type also lands here and counts as unchanged.
        ++unchanged;
      }
    }
  }
  return json{{"lines_added", added},
              {"lines_removed", removed},
              {"lines_increased", increased},
              {"lines_reduced", reduced},
              {"lines_unchanged", unchanged},
              {"qty_increased", qtyIncreased},
              {"qty_reduced", qtyReduced},
              {"net_qty_delta", net},
              {"request_fields_changed", requestDiffCount}};
}

// Only the parts that apply are joined, so two revised lines, one added line and a net of 3 read
// "Revised 2 lines · +1 added · +3 net units".
std::string summaryText(const json& totals, const json& requestDiffs, std::string_view decision) {
  std::vector<std::string> parts;
  double revised =
      numberOr0(fieldOf(totals, "lines_increased")) + numberOr0(fieldOf(totals, "lines_reduced"));
  if (revised > 0) parts.push_back("Revised " + withCount(revised, " line", " lines"));
  double added = numberOr0(fieldOf(totals, "lines_added"));
  if (added > 0) parts.push_back("+" + formatQty(added) + " added");
  double removed = numberOr0(fieldOf(totals, "lines_removed"));
  if (removed > 0) parts.push_back(formatQty(removed) + " removed");
  double net = numberOr0(fieldOf(totals, "net_qty_delta"));
  std::string netText = formatQty(net);
  // Tests the formatted text, not the number, so a net that would print as 0 is left out. Only the
  // plus is added here; a negative number brings its own sign.
  if (netText != "0") parts.push_back((net > 0 ? "+" : "") + netText + " net units");
  std::size_t fields = requestDiffs.is_array() ? requestDiffs.size() : 0;
  if (fields > 0) {
    parts.push_back(withCount(static_cast<double>(fields), " field", " fields") + " updated");
  }

  // The decision matters only when no part was added; any change at all takes precedence over it.
  if (parts.empty()) {
    if (decision == "approved") return "Approved without changes";
    if (decision == "rejected") return "Rejected";
    if (decision == "received") return "Received";
    return "No changes";
  }
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += " · ";
    text += part;
  }
  return text;
}

// Gives the text and colour of a change badge, or nullopt when none should be shown. The stage
// label affects added and removed lines only, and the delta increased and reduced ones only.
std::optional<DiffPill> diffPill(std::string_view changeType, std::optional<double> delta,
                                 std::optional<std::string> stageLabel, bool showUnchanged) {
  const bool hasStage = stageLabel && !stageLabel->empty();
  if (changeType == "increased") {
    if (!delta) return DiffPill{"Increased", "green"};
    return DiffPill{"+" + formatQty(std::fabs(*delta)), "green"};
  }
  if (changeType == "reduced") {
    if (!delta) return DiffPill{"Reduced", "rose"};
    // The absolute value is formatted behind an explicit minus character, so a delta of -3 shows
    // one sign and not two.
    return DiffPill{"\u2212" + formatQty(std::fabs(*delta)), "rose"};
  }
  if (changeType == "added") {
    return DiffPill{hasStage ? "Added by " + *stageLabel : "Added", "sky"};
  }
  if (changeType == "removed") {
    return DiffPill{hasStage ? "Removed by " + *stageLabel : "Removed", "amber"};
  }
  // Unchanged lines get a badge only on request; an unknown type never gets one.
  if (changeType == "unchanged" && showUnchanged) return DiffPill{"Unchanged", "slate"};
  return std::nullopt;
}

}  // namespace harvella
