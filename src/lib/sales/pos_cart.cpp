/*
 * Turns the JSON posted by a sales screen into everything one sale writes. The payload is first
 * read into a PostedCart, planPosSale then checks it line by line against a CartCatalog, and the
 * resulting CartPlan yields the stored rows and stock movements once the sale has an id. Refusals
 * are thrown as UserError, so a caller gets a complete plan or none. Prices are added and split in
 * int64_t halalas and turned back into SAR for output. Rows and deductions of all cart lines
 * collect in one plan, so a row index counts across the whole cart, not within a line.
 */
#include "lib/sales/pos_cart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "base/errors.h"
#include "base/number_format.h"
#include "base/text.h"
#include "lib/catalog/branch_menu.h"
#include "lib/catalog/recipe_rules.h"
#include "lib/catalog/sku_rules.h"
#include "lib/sales/manual_sale.h"

namespace harvella::sales {

using nlohmann::json;

namespace {

// The refusal text in planPosSale spells this number out, so the two change together. With the
// ceiling in toHalalas (1e9 SAR, or 1e11 halalas), one price times the largest quantity is 1e16,
// well inside int64_t.
constexpr double kMaxLineQuantity = 100000;
constexpr const char* kPricesChanged = "Prices changed — review the cart";

// A row without the field counts as active, and so does one holding null or the text "false"; it
// takes a JSON false to switch a row off.
bool isActive(const json& row) { return row.value("active", json(true)) != json(false); }

// Accepts a JSON number or text that is a number as a whole: "12.5" gives 12.5, while "", "12abc"
// and "+5" give nullopt. Text such as "inf" or "nan" does parse, so callers must test for finite
// values or a range themselves.
std::optional<double> numberOf(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string t = trim(v.get<std::string>());
    double out = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // from_chars also succeeds on a numeric prefix, so the comparison with the end of the text is
    // what refuses "12abc".
    if (!t.empty() && ec == std::errc() && p == t.data() + t.size()) return out;
  }
  return std::nullopt;
}

// Falls back for a missing key, an unreadable value and a non-finite one. Keeping NaN out matters
// to the display_order sorts, whose comparison needs a consistent ordering.
double numberOr(const json& row, const char* key, double fallback) {
  const auto it = row.find(key);
  if (it == row.end()) return fallback;
  const auto v = numberOf(*it);
  return v && std::isfinite(*v) ? *v : fallback;
}

// Stricter than numberOr: the text "2" gives nullopt. Fractions round down, so 2.9 reads as 2 and
// -0.5 as -1; callers clamp negatives.
std::optional<int64_t> wholeOf(const json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return static_cast<int64_t>(std::floor(v));
}

// Drops entries that are empty or not text, and reads anything but an array as an empty list.
// Order and duplicates survive, which lets planPosSale notice a choice picked twice.
std::vector<std::string> textList(const json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& e : v)
    if (e.is_string() && !e.get<std::string>().empty()) out.push_back(e.get<std::string>());
  return out;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The posted price matches the resolved one to the halala (missing reads as 0).
void requireSamePrice(const json& posted, int64_t resolved) {
  const auto v = posted.is_null() ? std::optional<double>(0) : numberOf(posted);
  // Both sides meet as whole halalas, so a posted 12.5 or "12.50" matches 1250. A negative,
  // oversized or unreadable price leaves h empty and is reported as a changed price too.
  const auto h = v ? toHalalas(*v) : std::nullopt;
  if (!h || *h != resolved) throw UserError(kPricesChanged);
}

// A SKU without a resolved price, or with one toHalalas refuses, counts as 0. requireSamePrice
// then passes it if the posted price is 0 or absent.
int64_t priceOf(const CartCatalog& c, const std::string& skuId) {
  const auto it = c.prices.find(skuId);
  if (it == c.prices.end()) return 0;
  return toHalalas(it->second).value_or(0);
}

// Sums repeats in place: 0.2 and then 0.3 of one item leave a single entry of 0.5 at the position
// where the item was first reached.
void addDeduction(std::vector<std::pair<std::string, double>>& out, const std::string& item,
                  double q) {
  auto it = std::find_if(out.begin(), out.end(), [&](const auto& d) { return d.first == item; });
  if (it == out.end())
    out.emplace_back(item, q);
  else
    it->second += q;
}

// Fills the row's deduction for `sold` units of `sku` by its own type and
// adds what it consumes.
void deductFor(const json& sku, double sold, const CartCatalog& c, Attribution& row,
               std::vector<std::pair<std::string, double>>& out) {
  const std::string type = catalog::effectiveSkuType(sku);
  // Without this refusal a nested combo would fall through to the linked-item branch and its own
  // components would not be deducted. A combo rung up as the parent does not come through here,
  // since planPosSale expands it first.
  if (type == "combo_bundle")
    throw UserError(quoted(textField(sku, "name_en")) +
                    " is a combo inside a combo: fix the combo's components first");
  if (type == "recipe_based") {
    const auto recipe = c.recipes.find(textField(sku, "id"));
    if (recipe == c.recipes.end()) return;
    // A recipe can consume several items and a row can name one, so the amounts go to the
    // deductions alone and the row keeps its empty linked_item_id and a stock_deducted_qty of 0.
    for (const auto& [item, q] : catalog::recipeConsumption(recipe->second, sold))
      addDeduction(out, item, q);
    return;
  }
  const std::string item = textField(sku, "linked_item_id");
  const double per = numberOr(sku, "deduction_qty_in_base_unit", 0);
  // Without a linked item, or with a factor of 0 or less, no stock moves; the caller still keeps
  // the row for its quantity and revenue.
  if (item.empty() || !(per > 0)) return;
  row.linked_item_id = item;
  // With 0.25 base units per sale and 4 sold, both the row and the running deduction get 1, so the
  // two stay in step.
  row.stock_deducted_qty = per * sold;
  addDeduction(out, item, per * sold);
}

// Returns a reference into the catalog, valid as long as the catalog is. It does not look at
// `active`; a caller that cares must test that itself, as the combo picks do.
const json& skuOf(const CartCatalog& c, const std::string& id, const std::string& within) {
  const auto it = c.skus.find(id);
  if (it == c.skus.end())
    throw UserError(quoted(within) + " names a product that no longer exists: reload the page");
  return it->second;
}

std::string nameOf(const json& sku) {
  const std::string n = textField(sku, "name_en");
  return n.empty() ? textField(sku, "sales_sku_code") : n;
}

// Weight is the component's own price in halalas times its quantity per combo. The row is kept as
// an index because plan.rows grows while shares are collected, which would invalidate pointers
// into it.
struct Share {
  double weight;
  size_t row;
};

// Splits `unitPrice` halalas over the rows by weight (equally when every
// weight is 0), the remainder on the last; each share × the line's quantity
// becomes the row's revenue.
void splitRevenue(std::vector<Attribution>& rows, const std::vector<Share>& shares,
                  int64_t unitPrice, int64_t lineQty, const std::vector<double>& perCombo) {
  // `shares` and `perCombo` run in parallel, and each perCombo value must be above 0 because it
  // divides below. planPosSale ensures this by skipping fixed components without a positive
  // quantity and using 1 for picks.
  if (shares.empty()) return;
  double total = 0;
  for (const auto& s : shares) total += s.weight;
  int64_t given = 0;
  for (size_t i = 0; i < shares.size(); ++i) {
    int64_t share = 0;
    // The last share takes whatever is left, so the shares add up to unitPrice exactly: 1000
    // halalas over three equal weights give 333, 333 and 334.
    if (i + 1 == shares.size())
      share = unitPrice - given;
    else if (total > 0)
      share = static_cast<int64_t>(
          std::floor(static_cast<long double>(unitPrice) * shares[i].weight / total));
    else
      share = unitPrice / static_cast<int64_t>(shares.size());
    given += share;
    Attribution& row = rows[shares[i].row];
    // Revenue covers the whole line, unit_revenue one unit of the component. A share of 333 with 2
    // combos of 3 units each gives 666 halalas of revenue and 3.33 / 3 = 1.11 SAR per unit.
    row.revenue = share * lineQty;
    row.unit_revenue = fromHalalas(share) / perCombo[i];
  }
}

}  // namespace

// Works by exclusion: a type that POS_HIDDEN_TYPES does not list is sellable, including one added
// later.
bool isPosSellableType(std::string_view type) {
  return std::find(POS_HIDDEN_TYPES.begin(), POS_HIDDEN_TYPES.end(), type) ==
         POS_HIDDEN_TYPES.end();
}

std::string_view posTypeBadge(std::string_view type) {
  if (type == "recipe_based") return "Recipe";
  if (type == "combo_bundle") return "Combo";
  if (type == "modifier_paid") return "Add-on";
  if (type == "equipment_retail") return "Retail";
  if (type == "offer_item") return "Offer";
  return "Simple";
}

std::optional<int64_t> toHalalas(double sar) {
  if (!std::isfinite(sar) || sar < 0 || sar > 1e9) return std::nullopt;
  // Rounding matters because 0.29 * 100 is slightly below 29 in binary floating point; a plain
  // cast would give 28.
  return static_cast<int64_t>(std::llround(sar * 100));
}

double fromHalalas(int64_t halalas) { return static_cast<double>(halalas) / 100.0; }

// Compares with `needed`, not `min`: an optional combo group with a stored minimum of 2 has needed
// 0 and passes with no picks.
std::optional<std::string> selectionError(const SelectionLimits& l, size_t picks) {
  const auto n = static_cast<int64_t>(picks);
  if (n < l.needed) return "Pick at least " + std::to_string(l.needed);
  if (n > l.max) return "Max " + std::to_string(l.max);
  return std::nullopt;
}

// Reads leniently: a list that is absent or not an array gives no entries, and entries that are
// not objects are skipped. A fixed component without a readable quantity gets 0, which planPosSale
// later passes over.
ComboDefinition comboDefinitionFromRow(const json& row) {
  ComboDefinition d;
  if (const auto it = row.find("fixed_components"); it != row.end() && it->is_array())
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      d.fixed.push_back({.sku_id = textField(f, "component_sales_sku_id"),
                         .code = textField(f, "component_sales_sku_code"),
                         .name_en = textField(f, "component_name_en"),
                         .quantity = numberOr(f, "quantity", 0)});
    }
  if (const auto it = row.find("configurable_groups"); it != row.end() && it->is_array()) {
    // Stands in for a missing display_order, so groups without one keep their stored position. It
    // advances per group read, not per array entry.
    double index = 0;
    for (const auto& g : *it) {
      if (!g.is_object()) continue;
      const int64_t min = std::max<int64_t>(0, wholeOf(g, "min_selections").value_or(0));
      // A JSON false is needed to make a combo group optional, while attachedGroups needs a JSON
      // true to make a modifier group required.
      const bool required = g.value("required", json(true)) != json(false);
      ComboGroup group{
          .group_id = textField(g, "group_id"),
          .name_en = textField(g, "name_en"),
          .limits = {.min = min,
                     .max = std::max<int64_t>(1, wholeOf(g, "max_selections").value_or(1)),
                     .needed = required ? min : 0},
          .allowed = textList(g.value("allowed_sales_sku_ids", json())),
          .default_sku_id = textField(g, "default_sales_sku_id"),
          .display_order = numberOr(g, "display_order", index)};
      d.groups.push_back(std::move(group));
      ++index;
    }
  }
  std::stable_sort(d.groups.begin(), d.groups.end(),
                   [](const auto& a, const auto& b) { return a.display_order < b.display_order; });
  return d;
}

std::vector<AttachedGroup> attachedGroups(
    const std::vector<json>& assignments, const std::map<std::string, json>& groupsById,
    const std::map<std::string, std::vector<json>>& optionsByGroup) {
  // Pointers into the caller's assignments, so sorting moves no JSON; the rows must stay put until
  // the function returns.
  std::vector<const json*> rows;
  for (const auto& a : assignments)
    if (textField(a, "parent_type") == "sales_sku" && isActive(a)) rows.push_back(&a);
  std::stable_sort(rows.begin(), rows.end(), [](const json* a, const json* b) {
    return numberOr(*a, "display_order", 0) < numberOr(*b, "display_order", 0);
  });
  std::vector<AttachedGroup> out;
  std::set<std::string> seen;
  for (const json* a : rows) {
    const std::string gid = textField(*a, "modifier_group_id");
    const auto g = groupsById.find(gid);
    // The insert comes last so that a missing or inactive group is not marked as seen. As the rows
    // are already sorted, a group attached twice keeps its first assignment by display_order, with
    // that one's limits.
    if (g == groupsById.end() || !isActive(g->second) || !seen.insert(gid).second) continue;
    const json& group = g->second;
    // Minimum and maximum fall back separately, so an assignment may override one and inherit the
    // other. Clamping follows the fallback: a stored minimum of -3 becomes 0 and does not bring in
    // the group's default.
    const int64_t min = wholeOf(*a, "min_selections")
                            .value_or(wholeOf(group, "default_min_selections").value_or(0));
    const int64_t max = wholeOf(*a, "max_selections")
                            .value_or(wholeOf(group, "default_max_selections").value_or(1));
    // `required` raises the picks needed to at least 1: a minimum of 0 becomes 1 when required,
    // while a minimum of 2 stays 2 either way.
    AttachedGroup ag{.group_id = gid,
                     .group_code = textField(group, "group_code"),
                     .name_en = textField(group, "name_en"),
                     .limits = {.min = std::max<int64_t>(0, min),
                                .max = std::max<int64_t>(1, max),
                                .needed = std::max<int64_t>(
                                    std::max<int64_t>(0, min),
                                    a->value("required", json(false)) == json(true) ? 1 : 0)},
                     .options = {}};
    // A group with no active options is still returned, and its limits still apply in planPosSale.
    if (const auto opts = optionsByGroup.find(gid); opts != optionsByGroup.end()) {
      std::vector<const json*> sorted;
      for (const auto& o : opts->second)
        if (isActive(o)) sorted.push_back(&o);
      std::stable_sort(sorted.begin(), sorted.end(), [](const json* x, const json* y) {
        return numberOr(*x, "display_order", 0) < numberOr(*y, "display_order", 0);
      });
      for (const json* o : sorted)
        ag.options.push_back({.id = textField(*o, "id"),
                              .option_code = textField(*o, "option_code"),
                              .name_en = textField(*o, "name_en"),
                              .option_type = textField(*o, "option_type"),
                              .linked_sku_id = textField(*o, "linked_sales_sku_id")});
    }
    out.push_back(std::move(ag));
  }
  return out;
}

// Checks shape, not meaning. Prices and quantities stay raw JSON for planPosSale to judge, and a
// payload without lines yields an empty cart, which planPosSale refuses.
PostedCart postedCartFromJson(const json& p) {
  if (!p.is_object()) throw UserError("The sale could not be read: reload the page");
  PostedCart cart{.branch_id = trimmedField(p, "branch_id"),
                  .channel_type = textField(p, "channel_type"),
                  .period_start = textField(p, "period_start"),
                  .period_end = textField(p, "period_end"),
                  .notes = textField(p, "notes"),
                  .lines = {}};
  // The initialiser above has replaced the struct's default with whatever was posted, so an absent
  // channel must be filled in again here.
  if (cart.channel_type.empty()) cart.channel_type = "Branch";
  // Lets a payload that sends just the start date pass the one-day test in planPosSale.
  if (cart.period_end.empty()) cart.period_end = cart.period_start;
  const auto lines = p.find("lines");
  if (lines == p.end() || lines->is_null()) return cart;
  if (!lines->is_array()) throw UserError("The sale could not be read: reload the page");
  for (const auto& l : *lines) {
    if (!l.is_object()) throw UserError("The sale could not be read: reload the page");
    PostedLine line{.parent_sku_id = trimmedField(l, "parent_sku_id"),
                    .parent_price = l.value("parent_price", json()),
                    .quantity = l.value("quantity", json()),
                    .chosen_groups = {},
                    .chosen_modifiers = {}};
    // A chosen_groups that is not an object, such as an empty array, reads as no choices; inside
    // an object, picks that are not an array refuse the whole payload.
    if (const auto g = l.find("chosen_groups"); g != l.end() && g->is_object())
      for (const auto& [id, picks] : g->items()) {
        if (!picks.is_array()) throw UserError("The sale could not be read: reload the page");
        line.chosen_groups.emplace_back(id, textList(picks));
      }
    if (const auto m = l.find("chosen_modifiers"); m != l.end() && m->is_array())
      for (const auto& o : *m) {
        if (!o.is_object()) throw UserError("The sale could not be read: reload the page");
        line.chosen_modifiers.push_back(
            {.option_id = trimmedField(o, "option_id"), .price = o.value("price", json())});
      }
    cart.lines.push_back(std::move(line));
  }
  return cart;
}

// The set removes repeats and sorts the ids. Fixed components and SKUs linked from options are not
// listed, yet planPosSale looks them up through skuOf, so the caller has to add them to
// CartCatalog::skus.
std::vector<std::string> namedSkuIds(const PostedCart& cart) {
  std::set<std::string> ids;
  for (const auto& l : cart.lines) {
    ids.insert(l.parent_sku_id);
    for (const auto& [_, picks] : l.chosen_groups) ids.insert(picks.begin(), picks.end());
  }
  ids.erase("");
  return {ids.begin(), ids.end()};
}

// Cart-wide checks come first, then each line is checked and expanded in the same pass. Rows and
// deductions may already be partly filled when a later check throws, but the plan is local and is
// discarded with the exception.
CartPlan planPosSale(const PostedCart& cart, const CartCatalog& c, const CartContext& ctx) {
  if (cart.lines.empty()) throw UserError("Cart is empty");
  if (!catalog::isChannel(cart.channel_type))
    throw UserError("Choose the Branch or Delivery channel");
  // A cart covers a single day, so a period with two different ends is refused even if both dates
  // are well formed.
  if (!isSaleDate(cart.period_start) || cart.period_end != cart.period_start)
    throw UserError("Enter the sale's date");

  CartPlan plan;
  json lines = json::array();
  for (const auto& line : cart.lines) {
    const auto parentIt = c.skus.find(line.parent_sku_id);
    if (parentIt == c.skus.end() || !isActive(parentIt->second))
      throw UserError("A product in the cart is no longer sold: remove it and add it again");
    const json& parent = parentIt->second;
    const std::string type = catalog::effectiveSkuType(parent);
    const std::string name = nameOf(parent);
    if (!isPosSellableType(type)) throw UserError(quoted(name) + " is not sold on its own");

    const auto q = numberOf(line.quantity);
    // These tests must precede the cast to int64_t. NaN fails the comparison with its own floor,
    // and infinity equals its floor but exceeds the ceiling.
    if (!q || *q != std::floor(*q) || *q < 1 || *q > kMaxLineQuantity)
      throw UserError(quoted(name) + ": the quantity must be a whole number from 1 to 100000");
    const auto qty = static_cast<int64_t>(*q);

    const int64_t parentPrice = priceOf(c, line.parent_sku_id);
    // The posted price serves for this comparison alone; the amounts below come from the catalog's
    // price.
    requireSamePrice(line.parent_price, parentPrice);

    // Template for the line: each row starts as a copy and adds its component, source and
    // quantity.
    Attribution base{.parent_sku_id = textField(parent, "id"),
                     .parent_code = textField(parent, "sales_sku_code"),
                     .parent_type = type};
    json choices = json::array();

    // The SKU itself, or its combo's components and choices.
    if (type == "combo_bundle") {
      const auto def = c.combos.find(line.parent_sku_id);
      if (def == c.combos.end())
        throw UserError(quoted(name) + " has no combo definition yet: it cannot be sold");
      // The expansion below walks the definition's groups, so an unknown posted group would
      // otherwise be dropped without a word.
      for (const auto& [gid, _] : line.chosen_groups)
        if (std::none_of(def->second.groups.begin(), def->second.groups.end(),
                         [&](const auto& g) { return g.group_id == gid; }))
          throw UserError(quoted(name) + " has no choice group " + quoted(gid) +
                          ": reload the page");
      std::vector<Share> shares;
      std::vector<double> perCombo;
      for (const auto& f : def->second.fixed) {
        // Also protects splitRevenue, which divides by this quantity.
        if (!(f.quantity > 0)) continue;
        const json& sku = skuOf(c, f.sku_id, name);
        Attribution row = base;
        row.component_sku_id = f.sku_id;
        row.source = "combo_fixed";
        row.quantity = f.quantity * static_cast<double>(qty);
        deductFor(sku, row.quantity, c, row, plan.deductions);
        // Two units priced 500 halalas weigh 1000, as much as one pick priced 1000.
        // plan.rows.size() is the index this row is about to take, so the share must be recorded
        // before the row is pushed.
        shares.push_back(
            {static_cast<double>(priceOf(c, f.sku_id)) * f.quantity, plan.rows.size()});
        perCombo.push_back(f.quantity);
        plan.rows.push_back(std::move(row));
      }
      for (const auto& g : def->second.groups) {
        // Stays empty when the cart does not mention the group, leaving the limits to decide
        // whether that is acceptable.
        std::vector<std::string> picks;
        for (const auto& [gid, p] : line.chosen_groups)
          if (gid == g.group_id) picks = p;
        const std::set<std::string> unique(picks.begin(), picks.end());
        // Must hold before the limits are tested, because they count picks: one choice sent twice
        // would otherwise satisfy a minimum of 2.
        if (unique.size() != picks.size())
          throw UserError(quoted(g.name_en) + ": a choice is picked twice");
        if (auto err = selectionError(g.limits, picks.size()))
          throw UserError(quoted(name) + " · " + g.name_en + ": " + *err);
        json names = json::array();
        for (const auto& pick : picks) {
          if (std::find(g.allowed.begin(), g.allowed.end(), pick) == g.allowed.end())
            throw UserError(quoted(g.name_en) + " does not offer that choice: review the cart");
          const json& sku = skuOf(c, pick, name);
          if (!isActive(sku))
            throw UserError(quoted(nameOf(sku)) + " is no longer sold: review the cart");
          Attribution row = base;
          row.component_sku_id = pick;
          row.source = "combo_choice";
          row.quantity = static_cast<double>(qty);
          deductFor(sku, row.quantity, c, row, plan.deductions);
          shares.push_back({static_cast<double>(priceOf(c, pick)), plan.rows.size()});
          perCombo.push_back(1);
          plan.rows.push_back(std::move(row));
          names.push_back({{"sales_sku_id", pick},
                           {"sales_sku_code", textField(sku, "sales_sku_code")},
                           {"name_en", nameOf(sku)}});
        }
        choices.push_back({{"group_id", g.group_id}, {"name_en", g.name_en}, {"picks", names}});
      }
      // Reached when there is no usable fixed component and the optional groups were left empty;
      // the price would then have no row to land on.
      if (shares.empty()) throw UserError(quoted(name) + " has no components: fix the combo first");
      // Runs after the line's rows are all in place, since the split needs the total weight and
      // gives the remainder to the last one.
      splitRevenue(plan.rows, shares, parentPrice, qty, perCombo);
    } else {
      if (!line.chosen_groups.empty())
        throw UserError(quoted(name) + " is not a combo: reload the page");
      Attribution row = base;
      row.component_sku_id = base.parent_sku_id;
      row.source = "direct";
      row.quantity = static_cast<double>(qty);
      row.unit_revenue = fromHalalas(parentPrice);
      row.revenue = parentPrice * qty;
      deductFor(parent, row.quantity, c, row, plan.deductions);
      plan.rows.push_back(std::move(row));
    }

    // Modifiers: every option in an active group attached to the SKU.
    static const std::vector<AttachedGroup> kNone;
    const auto attached = c.mods.find(line.parent_sku_id);
    // Refers either to the catalog's list or to the static empty one; the group and option
    // pointers below point into it.
    const auto& groups = attached == c.mods.end() ? kNone : attached->second;
    std::map<std::string, size_t> picked;
    std::set<std::string> seenOptions;
    json modifiers = json::array();
    int64_t modifiersPrice = 0;
    for (const auto& m : line.chosen_modifiers) {
      const AttachedGroup* group = nullptr;
      const ModifierOption* option = nullptr;
      for (const auto& g : groups)
        for (const auto& o : g.options)
          if (o.id == m.option_id) group = &g, option = &o;
      if (!option)
        throw UserError(quoted(name) + ": a chosen option is no longer offered: review the cart");
      // An option counts once per line, so its quantity is simply the line's quantity.
      if (!seenOptions.insert(option->id).second)
        throw UserError(quoted(option->name_en) + " is chosen twice");
      ++picked[group->group_id];
      const int64_t price = option->linked_sku_id.empty() ? 0 : priceOf(c, option->linked_sku_id);
      // An option without a linked SKU resolves to 0, so a posted charge for it is refused.
      requireSamePrice(m.price, price);
      modifiersPrice += price;
      modifiers.push_back({{"modifier_group_code", group->group_code},
                           {"option_id", option->id},
                           {"option_code", option->option_code},
                           {"label", option->name_en},
                           {"price", fromHalalas(price)}});
      // Such an option still counts towards its group's limits and appears on the sale line, but
      // has no SKU to attribute revenue or stock to.
      if (option->linked_sku_id.empty()) continue;
      const json& sku = skuOf(c, option->linked_sku_id, name);
      Attribution row = base;
      row.component_sku_id = option->linked_sku_id;
      row.source = price > 0 ? "modifier_paid" : "modifier_free";
      row.quantity = static_cast<double>(qty);
      row.unit_revenue = fromHalalas(price);
      row.revenue = price * qty;
      deductFor(sku, row.quantity, c, row, plan.deductions);
      plan.rows.push_back(std::move(row));
    }
    // Walks every attached group, not just those picked from, so a required group the cart left
    // out is caught.
    for (const auto& g : groups) {
      const auto n = picked.contains(g.group_id) ? picked[g.group_id] : 0;
      if (auto err = selectionError(g.limits, n))
        throw UserError(quoted(name) + " · " + g.name_en + ": " + *err);
    }

    // A price of 1500 with 200 of modifiers and quantity 3 adds 5100 halalas, the same as the sum
    // of the line's row revenues (4500 + 600).
    plan.total += (parentPrice + modifiersPrice) * qty;
    json saleLine = {{"sales_sku_id", base.parent_sku_id},
                     {"sales_sku_code", base.parent_code},
                     {"name_en", name},
                     {"sales_unit", textField(parent, "sales_unit")},
                     {"sku_type", type},
                     {"quantity", qty},
                     {"unit_price", fromHalalas(parentPrice)},
                     {"line_total", fromHalalas((parentPrice + modifiersPrice) * qty)}};
    if (!modifiers.empty()) saleLine["modifiers"] = std::move(modifiers);
    if (!choices.empty()) saleLine["choices"] = std::move(choices);
    lines.push_back(std::move(saleLine));
  }

  plan.sale = {{"branch_id", ctx.branch_id},      {"branch_name", ctx.branch_name},
               {"entry_mode", "Daily"},           {"period_start", cart.period_start},
               {"period_end", cart.period_end},   {"channel_type", cart.channel_type},
               {"lines", std::move(lines)},       {"submitted_by_email", ctx.user_email},
               {"submitted_at", ctx.submitted_at}};
  const std::string notes = trim(cart.notes);
  if (!notes.empty()) plan.sale["notes"] = notes;
  // A plain join: the day comes from the cart and the time from the context, which must already
  // carry its leading T and offset.
  plan.sold_at = cart.period_start + ctx.sold_time;
  return plan;
}

std::vector<json> CartPlan::attributionDocs(const std::string& saleId) const {
  std::vector<json> out;
  out.reserve(rows.size());
  for (const auto& a : rows) {
    // The branch is read back from the planned sale, so `sale` must still be in place. Row revenue
    // leaves halalas here, and a row without a linked item stores null instead of an empty text.
    json row = {
        {"sale_id", saleId},
        {"branch_id", textField(sale, "branch_id")},
        {"sold_at", sold_at},
        {"parent_sales_sku_id", a.parent_sku_id},
        {"parent_sales_sku_code", a.parent_code},
        {"parent_sku_type", a.parent_type},
        {"component_sales_sku_id", a.component_sku_id},
        {"attribution_source", a.source},
        {"quantity", stock::storedQuantity(a.quantity)},
        {"unit_revenue", stock::storedQuantity(a.unit_revenue)},
        {"revenue", stock::storedQuantity(fromHalalas(a.revenue))},
        {"stock_deducted_qty", stock::storedQuantity(a.stock_deducted_qty)},
        {"linked_item_id", a.linked_item_id.empty() ? json(nullptr) : json(a.linked_item_id)}};
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<stock::StockMovement> CartPlan::movements(const std::string& saleId,
                                                      const std::string& reference) const {
  // Passes the merged deductions, not the rows, because what a recipe consumes is recorded in the
  // deductions alone.
  return saleMovements(sale, deductions, saleId, reference);
}

std::string posSaleToast(size_t attributions, int64_t totalHalalas) {
  return "Sale recorded · " + std::to_string(attributions) + " attributions · " +
         formatFixed(fromHalalas(totalHalalas), 2) + " SAR";
}

}  // namespace harvella::sales
