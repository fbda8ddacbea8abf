/*
 * Builds the item export as CSV text, passing every data cell through csvCell so that guarding and
 * quoting happen in one place.
 */
#include "lib/erp/items_csv.h"

#include "base/number_format.h"
#include "base/text.h"

namespace harvella::erp {

std::string csvCell(std::string_view text) {
  std::string v(text);
  // The guard must run before quoting, since a quoted cell would start with a quote and hide the
  // sign. The text -5,0 becomes '-5,0 and then "'-5,0".
  if (!v.empty() &&
      (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@' || v[0] == '\t' || v[0] == '\r'))
    v.insert(v.begin(), '\'');
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string itemsCsv(const std::vector<nlohmann::json>& items) {
  std::string out =
      "Internal Reference,Name,Arabic Name,Product Category,Subcategory,Unit of Measure,Pack "
      "Unit,Pieces per Pack,Barcode\r\n";
  for (const auto& it : items) {
    // Items that are not packed leave both pack columns empty, even if the record holds pack
    // values.
    const bool packed = it.value("is_packed", false) == true;
    std::string pieces;
    if (packed && it.contains("pieces_per_pack") && it["pieces_per_pack"].is_number())
      pieces = formatUpTo(it["pieces_per_pack"].get<double>(), 6);
    // The order must match the header above; an empty value still takes its cell, so every row has
    // nine.
    const std::string cells[] = {textField(it, "item_code"),
                                 textField(it, "name_en"),
                                 textField(it, "name_ar"),
                                 textField(it, "category"),
                                 textField(it, "subcategory"),
                                 textField(it, "unit"),
                                 packed ? textField(it, "pack_unit") : std::string(),
                                 pieces,
                                 textField(it, "barcode")};
    bool first = true;
    for (const auto& c : cells) {
      if (!first) out += ',';
      first = false;
      out += csvCell(c);
    }
    out += "\r\n";
  }
  return out;
}

std::string itemsCsvFileName(const std::string& riyadhDate) {
  return "harvella-items-for-odoo-" + riyadhDate + ".csv";
}

}  // namespace harvella::erp
