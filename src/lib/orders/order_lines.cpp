/*
 * Selects the catalog items an order may take and turns entered quantities into stored lines. For
 * a submission, buildOrderLines looks up each posted id, runs its checks in successive passes and
 * calls orderLineFromItem only once everything has passed, so a refusal returns an error and no
 * lines. The add-item functions are a separate path that shares the activity test and the source
 * list. Functions keep no state between calls and leave their inputs unchanged.
 */
#include "lib/orders/order_lines.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace harvella {

using nlohmann::json;

namespace {

// Only a literal false makes an item inactive; any other stored value, such as 0 or the text
// "false", counts as active.
bool isActive(const json& item) { return fieldOf(item, "active") != json(false); }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The name a message uses for an item: its English name, else its code.
std::string itemName(const json& item) {
  std::string name = trimmedField(item, "name_en");
  return name.empty() ? textField(item, "item_code") : name;
}

}  // namespace

std::vector<std::string> addItemSources(std::string_view sourceType) {
  return {std::string(sourceType), "Both"};
}

// Has to select the same items as eligibleForAddItem; change the two together, or the query and
// the single-item check will disagree.
json addItemFilter(std::string_view sourceType) {
  return {{"source_type", {{"$in", addItemSources(sourceType)}}}, {"$not", {{"active", false}}}};
}

bool eligibleForAddItem(const json& item, std::string_view sourceType) {
  if (!item.is_object() || !isActive(item)) return false;
  const auto sources = addItemSources(sourceType);
  return std::find(sources.begin(), sources.end(), textField(item, "source_type")) != sources.end();
}

std::string addItemEmptyText(bool catalogEmpty) {
  return catalogEmpty ? "No catalog items match this order's source type."
                      : "No items match your search.";
}

AddItemCandidates addItemCandidates(const std::vector<json>& items, std::string_view sourceType,
                                    const std::set<std::string>& onOrder, std::string_view query) {
  AddItemCandidates out;
  const std::string q = lowerTrimmed(query);
  bool anyEligible = false;
  for (const auto& item : items) {
    if (!eligibleForAddItem(item, sourceType) || onOrder.count(textField(item, "id"))) continue;
    // Set before the search test, so that an empty result can tell "nothing left to add" from
    // "nothing matches the query". With one eligible item off the order and a query that misses
    // it, the text is the search message.
    anyEligible = true;
    if (!q.empty() && !contains(asciiLower(textField(item, "name_en")), q) &&
        !contains(asciiLower(textField(item, "name_ar")), q) &&
        !contains(asciiLower(textField(item, "item_code")), q) &&
        !contains(asciiLower(textField(item, "category")), q))
      continue;
    out.items.push_back(item);
    // Stopping early cannot affect the empty text, because the list already holds items at this
    // point.
    if (out.items.size() == ADD_ITEM_LIMIT) break;
  }
  if (out.items.empty()) out.emptyText = addItemEmptyText(!anyEligible);
  return out;
}

std::string addItemSubtitle(std::string_view sourceType) {
  return "Showing only " + std::string(sourceType) + " catalog items.";
}

json storedQty(double value) {
  // Below 1e15 a double holds whole numbers exactly and the cast fits int64_t. NaN, infinities,
  // fractions and larger values stay doubles: 120.0 becomes 120, while 2.5 is kept.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return static_cast<int64_t>(value);
  return value;
}

json withPackFieldsOnlyWhenPacked(json line) {
  // Anything but an object is returned as it came, since erasing by key throws on other JSON
  // types. Erasing a key the object lacks does nothing.
  if (!line.is_object() || isPacked(line)) return line;
  for (const char* key : {"pack_unit", "pack_unit_ar", "pieces_per_pack", "pack_qty"})
    line.erase(key);
  return line;
}

// Does no checking of its own, so the quantity must be validated beforehand. For 3 packs of 24
// pieces, requested_qty is 72, pack_qty 3 and pieces_per_pack 24; an unpacked item with quantity 3
// gets requested_qty 3 and no pack fields.
json orderLineFromItem(const json& item, double qty) {
  const bool packed = isPacked(item);
  json line = {
      {"item_id", textField(item, "id")},
      {"item_code", textField(item, "item_code")},
      {"name_en", textField(item, "name_en")},
      {"name_ar", textField(item, "name_ar")},
      {"unit", textField(item, "unit")},
      {"requested_qty", storedQty(packed ? qty * piecesPerPack(item) : qty)},
      {"is_packed", packed},
      {"ordered_in_packs", packed},
      {"line_origin_stage", "branch"},
  };
  if (packed)
    line.update({{"pack_unit", textField(item, "pack_unit")},
                 {"pack_unit_ar", textField(item, "pack_unit_ar")},
                 {"pieces_per_pack", storedQty(piecesPerPack(item))},
                 {"pack_qty", storedQty(qty)}});
  return line;
}

BuiltLines buildOrderLines(const std::vector<PostedLine>& posted, const ItemsById& items,
                           std::string_view sourceType) {
  BuiltLines out;
  if (posted.empty()) {
    out.error = "Add at least one item";
    return out;
  }
  std::set<std::string> seen;
  // The pointers refer to entries of `items`, which stays unchanged during the call, so they
  // remain valid through all the passes below.
  std::vector<std::pair<const json*, double>> entries;
  for (const auto& p : posted) {
    auto it = items.find(p.itemId);
    if (it == items.end()) {
      out.error =
          "An item on this order is no longer in the catalog. Reload the page and try again.";
      return out;
    }
    const json& item = it->second;
    const std::string name = itemName(item);
    // insert reports false when the id is already in the set, so the second occurrence is the one
    // refused.
    if (!seen.insert(p.itemId).second) {
      out.error = name + " is on the order twice.";
      return out;
    }
    if (!isActive(item)) {
      out.error = name + " is no longer available for ordering.";
      return out;
    }
    if (textField(item, "source_type") != sourceType) {
      out.error = name + " is not a " + std::string(sourceType) + " catalog item.";
      return out;
    }
    // The quantity was typed under the packing the page showed. If that no longer matches the
    // stored item, 5 could mean packs or single units, so it is refused rather than converted.
    if (p.inPacks != isPacked(item)) {
      out.error = "The pack size of " + name + " changed. Reload the page and enter it again.";
      return out;
    }
    entries.emplace_back(&item, numberOr0(json(p.qty)));
  }
  // Quantities are checked only after every item has passed, so a duplicate on the last line is
  // reported before a zero on the first.
  for (const auto& [item, qty] : entries) {
    // Written as a negation so that NaN is refused too; `qty <= 0` would let it through.
    if (!(qty > 0)) {
      out.error = "All quantities must be greater than zero";
      return out;
    }
  }
  for (const auto& [item, qty] : entries) {
    // The limit applies after conversion to base units: 50,000,000 packs of 24 make 1.2e9 and are
    // refused.
    if (qty * piecesPerPack(*item) > MAX_LINE_QTY) {
      out.error = itemName(*item) + ": the quantity is too large.";
      return out;
    }
  }
  for (const auto& [item, qty] : entries) {
    // Entered in packs: the pack count itself must be whole.
    if (isWholePackOnly(*item) && std::fabs(qty - std::round(qty)) > 1e-9) {
      const std::string packUnit = trimmedField(*item, "pack_unit");
      out.error = itemName(*item) + " can only be ordered in full " +
                  (packUnit.empty() ? std::string("boxes") : packUnit);
      return out;
    }
  }
  // Rounding drops the residue the tolerance admits: 2.9999999999 packs pass the check above and
  // are stored as 3.
  for (const auto& [item, qty] : entries)
    out.lines.push_back(orderLineFromItem(*item, isPacked(*item) ? std::round(qty) : qty));
  return out;
}

// Returns 0 when `lines` is not an array.
double totalRequested(const json& lines) {
  double sum = 0;
  if (!lines.is_array()) return 0;
  for (const auto& l : lines) sum += numberOr0(fieldOf(l, "requested_qty"));
  return sum;
}

std::string lineCountText(size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

}  // namespace harvella
