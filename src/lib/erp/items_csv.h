// The stock items as a CSV file for import into the ERP: one row per item
// with the Internal Reference (our item code), the names, category, unit,
// pack and barcode. Cells typed by people are guarded against formula
// injection: a text cell starting with "=", "+", "-", "@", a tab or a
// carriage return gets a leading single quote.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::erp {

// One cell: guarded, then quoted when it holds a comma, a quote or a line break.
std::string csvCell(std::string_view text);

// The header and a row per item (records of the items table), CRLF line ends.
std::string itemsCsv(const std::vector<nlohmann::json>& items);

// "harvella-items-for-odoo-2026-04-26.csv"
std::string itemsCsvFileName(const std::string& riyadhDate);

}  // namespace harvella::erp
