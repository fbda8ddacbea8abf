/*
 * Builds the review panel for the area manager and the store manager, and turns the posted panel
 * into a ReviewInput. Both roles share rowView; the ReviewRole decides texts, columns, badges and
 * which lines count as the reviewer's own. Order lines are combined with the master items' pack
 * data first, because that decides whether a stepper counts packs or base units. readReview has to
 * rebuild the same pack data to convert the posted numbers back, so the two directions must change
 * together.
 */
#include "pages/orders/order_review.h"

#include <cmath>

#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_flow.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kMinus = "\u2212";

json textOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// `stage` also forms the approve and reject URLs, such as "/am-approve", and `origin` is compared
// with a line's origin stage, so neither is mere display text. `short_` has its underscore because
// `short` is a C++ keyword.
struct RoleTexts {
  const char* stage;  // "am", "sm"
  const char* origin;
  const char* short_;  // "AM", "SM"
};

RoleTexts textsOf(ReviewRole role) {
  return role == ReviewRole::AreaManager ? RoleTexts{"am", "area_manager", "AM"}
                                         : RoleTexts{"sm", "store_manager", "SM"};
}

std::string packName(const json& line) { return packLabel(line).value_or("pack"); }

// "12" with "= 1 Box" beneath for a packed line above 0.
json qtyCell(const json& line, const json& value) {
  // The dash appears only when the line has neither a request nor this value. A value of 0 is
  // shown as "0", without a pack line beneath.
  if (!isPresent(line, "requested_qty") && value.is_null()) return {{"text", "—"}};
  const double v = numberOr0(value);
  json cell = {{"text", formatQty(v)}};
  if (isPacked(line) && v > 0)
    cell["packs"] = "= " + formatQty(baseToPacks(line, v)) + " " + packName(line);
  return cell;
}

// The area manager's badge of a branch line: what the panel's value does to
// the request.
json amBadge(double req, double am) {
  // Equality is tested first, so 0 against a request of 0 is "Unchanged", not "Unavailable". For a
  // request of 10, a value of 6 gives "Reduced −4", 0 gives "Unavailable" and 15 gives "Increased
  // +5".
  if (am == req) return {{"text", "Unchanged"}, {"tone", "slate"}};
  if (am == 0 && req > 0) return {{"text", "Unavailable"}, {"tone", "amber"}};
  if (am > 0 && am < req)
    return {{"text", std::string("Reduced ") + kMinus + formatQty(req - am)}, {"tone", "red"}};
  return {{"text", "Increased +" + formatQty(am - req)}, {"tone", "emerald"}};
}

// Only lines sold in whole packs can be invalid; for the others any quantity passes here. `qty` is
// in base units, and the finite and negative checks run before the pack check sees it.
bool invalidQty(const json& line, double qty) {
  return isWholePackOnly(line) &&
         (!std::isfinite(qty) || qty < 0 || !validatePackedBaseQty(line, qty).ok);
}

// `qty` is in base units whatever the stepper shows. `addedHere` marks a row that came from the
// add-item dialog and isn't stored on the order yet.
json rowView(const json& line, double qty, ReviewRole role, bool addedHere) {
  const RoleTexts t = textsOf(role);
  const std::string origin = lineOriginStage(line);
  const bool packs = isWholePackOnly(line);
  const double ppp = piecesPerPack(line);
  const std::string unit = textField(line, "unit");
  const double req = numberOr0(fieldOf(line, "requested_qty"));
  json row = {{"item_id", textField(line, "item_id")},
              {"name", textField(line, "name_en").empty() ? textField(line, "item_code")
                                                          : textField(line, "name_en")},
              {"name_ar", textOrNull(textField(line, "name_ar"))},
              {"sub", textField(line, "item_code") + " · " + unit},
              {"added", addedHere},
              {"sm", role == ReviewRole::StoreManager},
              {"note", addedHere ? textField(line, "comments") : std::string()},
              {"origin", origin},
              {"unit", unit},
              {"packed", isPacked(line)},
              {"whole_packs", packs},
              {"ppp", formatQty(ppp)},
              {"pack_label", packName(line)},
              {"req", formatQty(req)},
              {"invalid", invalidQty(line, qty)}};
  if (isPacked(line)) {
    row["chip"] = formatQty(ppp) + "/" + packName(line);
    // A pack without a label gets the caption "Pack only", while packName falls back to "pack" in
    // the chip.
    row["caption"] = packLabel(line) ? *packLabel(line) + " only" : std::string("Pack only");
  }
  // Any origin other than "branch" or "area_manager" is labelled "SM Added".
  if (origin != "branch") row["origin_badge"] = origin == "area_manager" ? "AM Added" : "SM Added";

  // "Requested": the area manager sees "—" on the lines they added; the store
  // manager sees the request on the branch's lines only.
  const bool showsRequest =
      role == ReviewRole::AreaManager ? origin != "area_manager" : origin == "branch";
  row["requested"] =
      showsRequest ? qtyCell(line, fieldOf(line, "requested_qty")) : json{{"text", "—"}};
  if (role == ReviewRole::StoreManager) {
    row["am_qty"] = hasLineQty(line, "area_manager_qty")
                        ? qtyCell(line, fieldOf(line, "area_manager_qty"))
                        : json{{"text", "—"}};
    // Undo restores the area manager's quantity, else the request.
    row["restore"] = formatQty(
        hasLineQty(line, "area_manager_qty") ? numberOr0(fieldOf(line, "area_manager_qty")) : req);
  } else {
    // Kept in base units, like the store manager's restore value, even on rows whose stepper
    // counts packs.
    row["restore"] = formatQty(req);
    if (origin == "branch") row["badge"] = amBadge(req, qty);
  }

  StepperOptions s;
  s.name = "qty";
  s.integerOnly = packs;
  // With 12 pieces per pack, 24 base units are shown as 2 and only whole numbers can be entered.
  // readReview multiplies by the same pack size, so both sides must use the same isWholePackOnly
  // test.
  s.value = packs ? baseToPacks(line, qty) : qty;
  s.compact = true;
  s.error = row["invalid"];
  s.suffix = packs ? packName(line) : std::string();
  s.label = std::string(t.short_) + " quantity of " + row["name"].get<std::string>();
  row.update(stepper(s));
  // The hint gives the other unit: "= 24 pcs" beneath 2 packs of 12, or the pack size, "1 Box = 12
  // pcs", while the quantity is 0.
  if (isPacked(line))
    row["hint"] = qty > 0 ? "= " + formatQty(qty) + " " + unit
                          : "1 " + packName(line) + " = " + formatQty(ppp) + " " + unit;
  // A reviewer's own additions can be dropped outright. Lines from someone else are only marked as
  // removed, so they stay on the order with a trace of who removed them.
  const bool ownLine = addedHere || origin == t.origin;
  row["remove_title"] = ownLine ? std::string("Drop this ") + t.short_ + "-added line"
                                : std::string("Mark this line as removed by ") + t.short_;
  row["drops"] = ownLine;
  return row;
}

// "Invalid quantity: A, B can only be approved in full Boxs.", or null.
json invalidMessage(const json& rows) {
  // All invalid names go into one sentence, but the pack label is that of the first invalid row,
  // even if later rows use another pack.
  std::string names, label;
  for (const auto& r : rows) {
    if (!r.value("invalid", false)) continue;
    if (!names.empty()) names += ", ";
    names += r.value("name", "");
    if (label.empty()) label = r.value("pack_label", "pack");
  }
  if (names.empty()) return nullptr;
  return "Invalid quantity: " + names + " can only be approved in full " + label + "s.";
}

}  // namespace

const char* reviewQtyField(ReviewRole role) {
  return role == ReviewRole::AreaManager ? "area_manager_qty" : "approved_qty";
}

// Works on projected copies, so the order itself isn't changed. A `lines` value that isn't an
// array gives an empty panel, and entries that aren't objects are skipped.
json reviewPanelView(const json& order, ReviewRole role, const MasterItems& masters,
                     const ReviewPanelOptions& o) {
  const bool am = role == ReviewRole::AreaManager;
  const RoleTexts t = textsOf(role);
  json rows = json::array();
  const json& lines = fieldOf(order, "lines");
  if (lines.is_array())
    for (const auto& stored : lines) {
      if (!stored.is_object()) continue;
      json line = projectLinePack(stored, masters);
      line["line_origin_stage"] = lineOriginStage(line);
      // The second argument is true for the store manager, so the starting quantity depends on who
      // is reviewing.
      rows.push_back(rowView(line, reviewStartingQty(line, !am), role, false));
    }
  json view = {
      {"role", t.stage},
      {"title", am ? "Area Manager review" : "Store Manager review"},
      {"text", am ? "Adjust quantities, add or remove items, then approve to forward to Store "
                    "Manager — or reject with a reason."
                  : "Final warehouse approval. Adjust, add or remove items, then set the "
                    "quantities you'll actually fulfill."},
      {"warning",
       am ? json("⚠️ To mark an item as unavailable, set its quantity to 0. Lines you "
                 "don't change will be approved at the requested quantity.")
          : json(nullptr)},
      {"is_am", am},
      {"qty_column", am ? "AM Quantity" : "SM Approved"},
      {"rows", rows},
      {"empty", rows.empty()},
      {"invalid_message", invalidMessage(rows)},
      {"add_item_url", o.addItemUrl},
      {"approve_url", o.action + "/" + t.stage + "-approve"},
      {"reject_url", o.action + "/" + t.stage + "-reject"},
      {"expected_status", o.expectedStatus},
      {"note_label", am ? "Notes (optional)" : "Store notes"},
      {"note", textField(order, am ? "area_manager_notes" : "store_notes")},
      {"reason_placeholder", am ? "Required when rejecting" : ""},
      {"approve_label", am ? "Approve & Send to Store Manager" : "Approve"}};
  return {{"review", view}};
}

// Gives the item the shape of an order line, with a request of 0 and the reviewer's own origin.
// rowView then shows "—" as the request, adds no change badge and offers to drop the line.
json addedReviewRowView(const json& item, double baseQty, const std::string& note,
                        ReviewRole role) {
  json line = {{"item_id", textField(item, "id")},
               {"item_code", textField(item, "item_code")},
               {"name_en", textField(item, "name_en")},
               {"name_ar", textField(item, "name_ar")},
               {"unit", textField(item, "unit")},
               {"is_packed", isPacked(item)},
               {"requested_qty", 0},
               {"line_origin_stage", textsOf(role).origin}};
  if (isPacked(item)) {
    line["pack_unit"] = textField(item, "pack_unit");
    line["pack_unit_ar"] = textField(item, "pack_unit_ar");
    line["pieces_per_pack"] = piecesPerPack(item);
  }
  if (!note.empty()) line["comments"] = note;
  line[reviewQtyField(role)] = baseQty;
  return rowView(line, baseQty, role, true);
}

// Throws at the first row without an id or with an unreadable number, so a partly read review is
// never returned. Rows aren't checked here for being on the order.
ReviewInput readReview(const std::vector<PostedReviewRow>& rows, const std::string& note,
                       const json& order, const MasterItems& masters) {
  // What each row's stepper counted in: the line as the panel projected it,
  // or the master item of a line added now.
  std::unordered_map<std::string, json> packSources;
  const json& lines = fieldOf(order, "lines");
  if (lines.is_array())
    for (const auto& l : lines)
      if (l.is_object()) packSources[textField(l, "item_id")] = projectLinePack(l, masters);
  ReviewInput in;
  in.note = trim(note);
  for (const auto& row : rows) {
    if (row.item_id.empty())
      throw UserError("The review form is incomplete. Reload the page and try again.");
    json packSource = json::object();
    // A row added now takes its pack data from the master item even if the order has a line for
    // the same item. An existing line prefers its projected form and falls back to the master; if
    // neither is found the object stays empty.
    if (auto it = packSources.find(row.item_id); it != packSources.end() && !row.added)
      packSource = it->second;
    else if (auto m = masters.find(row.item_id); m != masters.end())
      packSource = m->second;
    // Blank counts as 0, and other text that isn't a number is refused, even on a row marked as
    // removed, because this check comes first.
    const auto typed = toNumber(json(row.qty));
    if (!typed && !trim(row.qty).empty()) throw UserError("Enter a valid number");
    const double qty = typed.value_or(0);
    const double base = isWholePackOnly(packSource) ? qty * piecesPerPack(packSource) : qty;
    if (row.added) {
      // An item both added and removed in this panel was never on the order, so it vanishes. An
      // existing line is passed on below with its `removed` flag, because the review step has to
      // know about it.
      if (!row.removed)
        in.added.push_back({.item_id = row.item_id, .qty = base, .note = trim(row.add_note)});
      continue;
    }
    in.lines.push_back({.item_id = row.item_id, .qty = base, .removed = row.removed});
  }
  return in;
}

}  // namespace harvella::web
