// Pack units: the one place where pack arithmetic and quantity formatting
// are done.
//
// Stock is always counted in an item's base unit (`unit`); packs are only an
// entry and display layer. Every function takes an `items` row or a line
// snapshot of one (order, transfer or waste line) as a JSON object and reads
// only `is_packed`, `pack_unit`, `pack_unit_ar`, `pieces_per_pack` and `unit`.
//
// Quantities arrive as JSON numbers, numeric texts ("12", " 2.5 "), null or
// not at all. Anything that is not a finite number counts as 0 unless a
// function says otherwise.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace harvella {

// ---- numbers read from records ----

// The value as a finite number: JSON numbers, and texts holding one decimal
// number (surrounding blanks allowed, an exponent allowed). nullopt for
// anything else: null, booleans, blank or non-numeric texts, infinities.
std::optional<double> toNumber(const nlohmann::json& value);

// toNumber, with 0 for every non-number.
double numberOr0(const nlohmann::json& value);

// The field of an object, or a null value when the object lacks it (or is
// not an object).
const nlohmann::json& fieldOf(const nlohmann::json& obj, std::string_view key);

// A field is present when it is neither missing nor null; 0 and "" are present.
bool isPresent(const nlohmann::json& obj, std::string_view key);

// Null, missing, or a text that is empty after trimming blanks.
bool isBlank(const nlohmann::json& value);

// ---- pack model ----

// Packed only when `is_packed` is true, `pieces_per_pack` is a number above 0
// and at least one of `pack_unit`, `pack_unit_ar` is non-blank. A
// half-configured item is a plain base-unit item. False for a missing item.
bool isPacked(const nlohmann::json& item);

// Base units in one pack for a packed item; 1 otherwise.
double piecesPerPack(const nlohmann::json& item);

// packs × piecesPerPack (non-numbers count as 0).
double packsToBase(const nlohmann::json& item, const nlohmann::json& packs);

// baseQty ÷ piecesPerPack, not rounded (non-numbers count as 0).
double baseToPacks(const nlohmann::json& item, const nlohmann::json& baseQty);

// Display text of a quantity: "0" for non-numbers; a value within 1e-9 of a
// whole number prints as that whole number; anything else is rounded half
// away from zero to 2 decimals with trailing zeros dropped ("1.5", "2.46").
// Never prints "-0".
std::string formatQty(double value);
std::string formatQty(const nlohmann::json& value);

// The pack name of a packed item, nullopt otherwise. `lang` "ar": the Arabic
// name, else the English one, else "كرتونة"; any other `lang`: the English
// name, else the Arabic one, else "Box".
std::optional<std::string> packLabel(const nlohmann::json& item, std::string_view lang = "en");

// formatQty(baseQty) and the unit ("40 Pcs"); the number alone without a unit.
std::string formatBaseQty(const nlohmann::json& item, const nlohmann::json& baseQty);

// The pack equivalent of a base quantity ("1.5 Box"); nullopt when the item
// is not packed or the pack count prints as 0.
std::optional<std::string> formatPackHint(const nlohmann::json& item, const nlohmann::json& baseQty,
                                          std::string_view lang = "en");

// "60 Pcs (= 1.5 Box)" for a packed item with a hint, else the base text.
std::string formatQtyWithPack(const nlohmann::json& item, const nlohmann::json& baseQty,
                              std::string_view lang = "en");

// The base text and the pack hint apart, for documents that print the hint on
// a line of its own.
struct QtySplit {
  std::string base;
  std::optional<std::string> pack;
};
QtySplit splitQtyDisplay(const nlohmann::json& item, const nlohmann::json& baseQty,
                         std::string_view lang = "en");

// A packed item is ordered and approved in whole packs only.
bool isWholePackOnly(const nlohmann::json& item);

struct PackQtyCheck {
  bool ok = true;
  std::string message;  // empty when ok
};

// Checks a quantity typed in packs: the typed text as a JSON string, or a
// JSON value. Blank or missing: "Quantity is required"; not a finite number:
// "Enter a valid number"; below 0: "Quantity cannot be negative"; a fraction:
// "This item can only be ordered in full boxes".
PackQtyCheck validatePackQty(const nlohmann::json& value);

// Checks a base-unit quantity of a packed item at review: anything goes for
// an item that is not whole-pack-only; blank or missing counts as 0 (ok); not
// a finite number: "Enter a valid number"; below 0: "Quantity cannot be
// negative"; more than 1e-9 packs away from a whole number of packs:
// "This item can only be ordered in full cartons (1 Carton = 12 Pcs)".
PackQtyCheck validatePackedBaseQty(const nlohmann::json& item, const nlohmann::json& baseQty);

// Items keyed by id (numeric ids by their decimal text).
using ItemsById = std::unordered_map<std::string, nlohmann::json>;

// Indexes a JSON array of `items` rows by id; rows without an id are left out
// and the first row of an id wins.
ItemsById itemsById(const nlohmann::json& items);

// The pack source for a view that holds only line snapshots: the master item
// of the line's `item_id` when the map has it; otherwise a record built from
// the line itself with `is_packed` (true only for JSON true), `pack_unit`,
// `pack_unit_ar`, `unit` (texts, "" when missing) and `pieces_per_pack` (a
// number, 0 when not one). nullopt for a missing line.
std::optional<nlohmann::json> packMetaFromLine(const nlohmann::json& line,
                                               const ItemsById& itemsById);

// ---- texts the item screens lay out ----

// "40 Pcs / Box" for a packed item, nullopt otherwise.
std::optional<std::string> packRuleText(const nlohmann::json& item, std::string_view lang = "en");

// "1 Box = 40 Pcs" for a packed item, nullopt otherwise.
std::optional<std::string> packEquation(const nlohmann::json& item, std::string_view lang = "en");

// The pack rule chip: text "40 Pcs / Box" and tooltip "1 Box = 40 Pcs".
// Both empty for an item that is not packed.
struct PackRuleChip {
  std::string text;
  std::string tooltip;
};
PackRuleChip packRuleChip(const nlohmann::json& item, std::string_view lang = "en");

// The live hint under a receipt input typed in base units: "= 13.6 Box", or
// the pack equation while the value is 0 (blank and non-numbers count as 0).
// nullopt for an item that is not packed.
std::optional<std::string> receiptPackHint(const nlohmann::json& item,
                                           const nlohmann::json& baseQty,
                                           std::string_view lang = "en");

}  // namespace harvella
