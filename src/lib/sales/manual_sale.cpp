/*
 * Checks a manual sale against the branch's stock and builds the sale record and its stock
 * movements. planManualSale validates the mode and dates, then turns the posted items and combos
 * into sale lines while folding both into one total per stock item. Stock is compared only after
 * that, because an item sold alone and inside combos draws on the same balance. A failed check
 * throws UserError before a plan exists. The movements are built later, once the caller has the
 * sale's id and reference.
 */
#include "lib/sales/manual_sale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/items/pack_units.h"

namespace harvella::sales {

using nlohmann::json;

namespace {

// The largest quantity a line may carry, as everywhere stock moves.
constexpr double kMaxQuantity = 1e9;

// Lenient, unlike typedQuantity: a stored value that is neither a number nor a text that parses
// completely counts as 0. "2.5" gives 2.5 and "2 kg" gives 0.
double number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string t = trim(v.get<std::string>());
    double out = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec == std::errc() && p == t.data() + t.size()) return out;
  }
  return 0;
}

// A typed quantity: empty is 0; anything else must be a finite number in
// [0, kMaxQuantity].
double typedQuantity(const std::string& text, const std::string& what) {
  const std::string t = trim(text);
  if (t.empty()) return 0;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end-pointer test refuses trailing text such as "12abc", and isfinite is needed because
  // from_chars accepts "inf" and "nan".
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v))
    throw UserError(what + ": enter a number");
  if (v < 0) throw UserError(what + ": the quantity cannot be negative");
  if (v > kMaxQuantity) throw UserError(what + ": the quantity is too large");
  return v;
}

// A vector with a linear search keeps the items in the order they were first named, which the
// movements then follow.
void addTotal(std::vector<std::pair<std::string, double>>& totals, const std::string& id,
              double q) {
  auto it = std::find_if(totals.begin(), totals.end(), [&](auto& t) { return t.first == id; });
  if (it == totals.end())
    totals.emplace_back(id, q);
  else
    it->second += q;
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool isSaleDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  // The digits must be checked before std::stoi below, which throws on text that does not start
  // with a number. The length test above keeps these indexes in range.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  const int month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A row whose `active` is missing or null counts as active. The row must be a JSON object, since
// value() throws on other kinds.
SaleItem saleItemFromRow(const json& row) {
  return {.id = textField(row, "id"),
          .item_code = textField(row, "item_code"),
          .name_en = textField(row, "name_en"),
          .unit = textField(row, "unit"),
          .active = row.value("active", json(true)) != json(false)};
}

LegacyCombo legacyComboFromRow(const json& row) {
  LegacyCombo c{.id = textField(row, "id"),
                .combo_code = textField(row, "combo_code"),
                .name_en = textField(row, "name_en"),
                .active = row.value("active", json(true)) != json(false),
                .components = {}};
  // A missing or non-array `components` leaves the list empty, and isOfferedCombo then refuses the
  // combo.
  const auto it = row.find("components");
  if (it != row.end() && it->is_array())
    for (const auto& comp : *it) {
      if (!comp.is_object()) continue;
      c.components.push_back({.item_id = textField(comp, "item_id"),
                              .quantity = number(comp.value("quantity", json(0))),
                              .unit = textField(comp, "unit"),
                              .name_en = textField(comp, "name_en")});
    }
  return c;
}

bool isOfferedCombo(const LegacyCombo& combo) { return combo.active && !combo.components.empty(); }

// The scarcest component decides: 10 on hand at 2 per combo allows 5, and 7 at 3 allows 2, so the
// result is 2. An item without a balance counts as 0 on hand and brings the result to 0.
long long legacyComboMax(const LegacyCombo& combo, const std::map<std::string, double>& onHand) {
  bool any = false;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& c : combo.components) {
    // Written as a negation so that NaN is skipped too.
    if (!(c.quantity > 0) || !std::isfinite(c.quantity)) continue;
    any = true;
    const auto it = onHand.find(c.item_id);
    const double have = it == onHand.end() ? 0 : it->second;
    best = std::min(best, std::floor(have / c.quantity));
  }
  // A negative balance makes `best` negative, and this turns it into 0.
  if (!any || !(best > 0)) return 0;
  // The cap comes before the cast because converting a double beyond the range of long long is
  // undefined.
  return best >= 9.0e15 ? 9'000'000'000'000'000LL : static_cast<long long>(best);
}

std::string comboComponentsText(const LegacyCombo& combo) {
  std::string out;
  for (const auto& c : combo.components) {
    if (!out.empty()) out += " + ";
    out += formatQty(c.quantity) + " " + c.unit + " " + c.name_en;
  }
  return out;
}

std::string salesSummary(size_t items, size_t combos) {
  std::string out;
  if (items > 0) out = plural(items, "item", "items");
  if (combos > 0) out += (out.empty() ? "" : " + ") + plural(combos, "combo", "combos");
  return out;
}

// ctx.items and ctx.onHand must also cover the components of the posted combos, not just the items
// posted on their own. A component missing from ctx.items is refused as no longer sold, and a
// missing balance counts as 0.
SalePlan planManualSale(const PostedSale& posted, const SaleContext& ctx) {
  if (std::find(ENTRY_MODES.begin(), ENTRY_MODES.end(), posted.entry_mode) == ENTRY_MODES.end())
    throw UserError("Choose Daily, Weekly or Monthly");
  if (!isSaleDate(posted.period_start) || !isSaleDate(posted.period_end))
    throw UserError("Enter the period's dates");
  // Comparing as text is correct only because isSaleDate has already enforced the fixed-width
  // year-month-day form.
  if (posted.period_start > posted.period_end)
    throw UserError("The period cannot end before it starts");

  json lines = json::array();
  std::vector<std::pair<std::string, double>> totals;
  size_t itemLines = 0, comboLines = 0;
  for (const auto& [id, text] : posted.items) {
    const auto it = ctx.items.find(id);
    const std::string what = it == ctx.items.end() ? "An item" : "\"" + it->second.name_en + "\"";
    const double q = typedQuantity(text, what);
    // Blank and zero entries are dropped before the item is looked up, so an item withdrawn since
    // the page loaded blocks the sale only if a quantity was typed for it.
    if (q <= 0) continue;
    if (it == ctx.items.end() || !it->second.active)
      throw UserError(what + " is no longer sold: reload the page");
    const SaleItem& item = it->second;
    lines.push_back({{"item_id", item.id},
                     {"item_code", item.item_code},
                     {"name_en", item.name_en},
                     {"unit", item.unit},
                     {"quantity", stock::storedQuantity(q)}});
    // An item posted twice gives two sale lines but one total.
    addTotal(totals, item.id, q);
    ++itemLines;
  }
  for (const auto& [id, text] : posted.combos) {
    const auto it = ctx.combos.find(id);
    const std::string what = it == ctx.combos.end() ? "A combo" : "\"" + it->second.name_en + "\"";
    const double n = typedQuantity(text, what);
    if (n <= 0) continue;
    if (n != std::floor(n)) throw UserError(what + ": enter a whole number of combos");
    if (it == ctx.combos.end() || !isOfferedCombo(it->second))
      throw UserError(what + " is no longer sold: reload the page");
    const LegacyCombo& combo = it->second;
    for (const auto& c : combo.components) {
      // Skipped as in legacyComboMax: a component without a positive quantity takes no stock, and
      // its item is not checked.
      if (!(c.quantity > 0)) continue;
      const auto item = ctx.items.find(c.item_id);
      if (item == ctx.items.end() || !item->second.active)
        throw UserError("\"" + combo.name_en + "\" names an item that is no longer sold");
      // 3 combos with 2 of an item each add 6 to its total; with 4 also sold alone, the stock
      // check sees 10.
      addTotal(totals, c.item_id, c.quantity * n);
    }
    // The sale shows a combo as one line, with a prefix that marks the id as a combo's. Its
    // components appear only in the totals.
    lines.push_back({{"item_id", "combo:" + combo.id},
                     {"item_code", combo.combo_code},
                     {"name_en", combo.name_en},
                     {"unit", "Combo"},
                     {"quantity", stock::storedQuantity(n)}});
    ++comboLines;
  }
  if (lines.empty()) throw UserError("Enter at least one sale quantity");

  for (const auto& [id, total] : totals) {
    // The limit is checked again because sums can pass it when their parts do not: 6e8 sold alone
    // plus 6e8 through combos makes 1.2e9. The at() look-up relies on ctx.items being keyed by
    // each item's own id.
    if (total > kMaxQuantity) throw UserError("\"" + ctx.items.at(id).name_en + "\": too large");
    const auto have = ctx.onHand.find(id);
    const double onHand = have == ctx.onHand.end() ? 0 : have->second;
    // A total equal to the balance is allowed.
    if (total > onHand)
      throw UserError("\"" + ctx.items.at(id).name_en + "\" exceeds stock (" + formatQty(onHand) +
                      " available, " + formatQty(total) + " required)");
  }

  SalePlan plan;
  // SalePlan::movements later reads the branch and submitter fields back from this JSON, so their
  // keys must match those in saleMovements.
  plan.sale = {{"branch_id", ctx.branch_id},           {"branch_name", ctx.branch_name},
               {"entry_mode", posted.entry_mode},      {"period_start", posted.period_start},
               {"period_end", posted.period_end},      {"lines", std::move(lines)},
               {"submitted_by_email", ctx.user_email}, {"submitted_at", ctx.submitted_at}};
  const std::string notes = trim(posted.notes);
  // Blank notes leave the key out altogether.
  if (!notes.empty()) plan.sale["notes"] = notes;
  plan.totals = std::move(totals);
  plan.summary = salesSummary(itemLines, comboLines);
  return plan;
}

// Gives one movement per total, in the same order. The quantity stays positive, and the direction
// says that stock leaves.
std::vector<stock::StockMovement> saleMovements(
    const json& sale, const std::vector<std::pair<std::string, double>>& totals,
    const std::string& saleId, const std::string& reference) {
  std::vector<stock::StockMovement> out;
  out.reserve(totals.size());
  for (const auto& [itemId, total] : totals)
    out.push_back({.branch_id = textField(sale, "branch_id"),
                   .branch_name = textField(sale, "branch_name"),
                   .item_id = itemId,
                   .movement_type = "Sales",
                   .quantity = total,
                   .direction = stock::Direction::Out,
                   .reference_type = "Sale",
                   .reference_id = saleId,
                   .reference_number = reference,
                   .user_email = textField(sale, "submitted_by_email"),
                   .notes = {}});
  return out;
}

std::vector<stock::StockMovement> SalePlan::movements(const std::string& saleId,
                                                      const std::string& reference) const {
  return saleMovements(sale, totals, saleId, reference);
}

std::string saleRowText(const json& sale) {
  const std::string start = textField(sale, "period_start"), end = textField(sale, "period_end");
  std::string out = textField(sale, "branch_name") + " · " + textField(sale, "entry_mode") + " · " +
                    formatSaudiDate(start);
  // A period of a single day, or one without an end, shows one date.
  if (!end.empty() && end != start) out += " – " + formatSaudiDate(end);
  return out;
}

}  // namespace harvella::sales
