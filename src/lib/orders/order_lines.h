// Order lines as a branch composes them: which items the new-order picker and
// the add-item dialog offer, the line a quantity makes, and the lines of a
// submission built from the stored items with their whole-pack checks.
//
// Quantities are stored in the item's base unit; a packed item is entered in
// whole packs (lib/items/pack_units). A line copies the item's code, names, unit and
// pack data when it is created, always from the stored item.
//
// Pure: items are `items` rows as JSON objects.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/items/pack_units.h"

namespace harvella {

// ---- the add-item dialog ----

inline constexpr size_t ADD_ITEM_LIMIT = 80;

// The item sources an order of `sourceType` ("Store" or "Central Kitchen")
// takes in at review and receipt: its own and "Both".
std::vector<std::string> addItemSources(std::string_view sourceType);

// The one rule of what the dialog offers, in its two forms: active items
// (`active` not false) of one of addItemSources. addItemFilter is the filter
// object of a list query on `items`; eligibleForAddItem checks one item.
nlohmann::json addItemFilter(std::string_view sourceType);
bool eligibleForAddItem(const nlohmann::json& item, std::string_view sourceType);

// The dialog's empty list: "No catalog items match this order's source
// type." when no item is left to add at all, else "No items match your
// search.".
std::string addItemEmptyText(bool catalogEmpty);

struct AddItemCandidates {
  std::vector<nlohmann::json> items;  // at most ADD_ITEM_LIMIT, in the given order
  std::string emptyText;              // set when `items` is empty
};

// Eligible items not already on the order whose lower-cased `name_en`,
// `name_ar`, `item_code` or `category` contains the trimmed, lower-cased
// query. The empty text is addItemEmptyText: the catalog counts as empty
// when no eligible item is off the order.
AddItemCandidates addItemCandidates(const std::vector<nlohmann::json>& items,
                                    std::string_view sourceType,
                                    const std::set<std::string>& onOrder, std::string_view query);

// "Showing only Store catalog items."
std::string addItemSubtitle(std::string_view sourceType);

// ---- lines ----

// The line an entered quantity makes: `qty` is in packs for a packed item and
// in base units otherwise. Carries the item's snapshot (`item_id`,
// `item_code`, `name_en`, `name_ar`, `unit`, the pack data), `requested_qty`
// in base units, `ordered_in_packs`, `pack_qty` (packed items) and
// `line_origin_stage` "branch".
nlohmann::json orderLineFromItem(const nlohmann::json& item, double qty);

// The line without `pack_unit`, `pack_unit_ar`, `pieces_per_pack` and
// `pack_qty` when it is not packed (isPacked): a plain line stores no pack
// data.
nlohmann::json withPackFieldsOnlyWhenPacked(nlohmann::json line);

// A quantity as stored: whole numbers as integers (120, not 120.0).
nlohmann::json storedQty(double value);

// One line of a submission as the page posts it.
struct PostedLine {
  std::string itemId{};
  std::string qty{};     // as typed: packs when inPacks, else base units
  bool inPacks = false;  // the page showed the item as packed
};

struct BuiltLines {
  nlohmann::json lines = nlohmann::json::array();
  std::string error;  // empty when the lines may be submitted
  bool ok() const { return error.empty(); }
};

// The largest base quantity a line takes: anything above is a typing slip.
inline constexpr double MAX_LINE_QTY = 1e9;

// The lines of a submission from the stored items (keyed by id). Refused,
// with the first message that applies:
//   no lines: "Add at least one item";
//   an id not in `items`: "An item on this order is no longer in the
//     catalog. Reload the page and try again.";
//   the same item twice: "{name} is on the order twice.";
//   an inactive item: "{name} is no longer available for ordering.";
//   an item of another source: "{name} is not a {source} catalog item.";
//   packs entered for an item that is no longer packed, or base units for a
//     packed one: "The pack size of {name} changed. Reload the page and enter
//     it again.";
//   a quantity that is not a number above 0: "All quantities must be greater
//     than zero";
//   a base quantity above MAX_LINE_QTY: "{name}: the quantity is too large.";
//   a packed line that is not a whole number of packs (1e-9 tolerance):
//     "{name} can only be ordered in full {pack_unit}" ("boxes" without one).
BuiltLines buildOrderLines(const std::vector<PostedLine>& posted, const ItemsById& items,
                           std::string_view sourceType);

// Sum of `requested_qty` over the lines (base units, across units).
double totalRequested(const nlohmann::json& lines);

// "1 line", "3 lines".
std::string lineCountText(size_t n);

}  // namespace harvella
