// Linking our rows (stock items, sales SKUs) to the ERP's products. A row is
// linked when exactly one product carries its key and no other row claims
// that product; several products for one row, or several rows for one
// product, are reported as ambiguous and never guessed. Rows already linked
// are left alone unless `overwrite`.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/erp/jsonrpc.h"

namespace harvella::erp {

enum class MatchBy { Code, Name };

// "code" or "name"; nullopt for anything else.
std::optional<MatchBy> parseMatchBy(const std::string& text);
const char* matchByName(MatchBy by);

struct OurRow {
  std::string id;
  std::string code;
  std::string name;
  std::optional<int64_t> linkedTo;  // the ERP product it is linked to now
};

struct MatchedRow {
  OurRow row;
  ErpProduct product;
};

struct AmbiguousRow {
  OurRow row;
  std::vector<ErpProduct> candidates;
  std::vector<std::string> sharedWith;  // our other codes that claim the same product
};

struct MatchPlan {
  std::vector<MatchedRow> matched;
  std::vector<AmbiguousRow> ambiguous;
  std::vector<OurRow> unmatched;
  int64_t skipped = 0;  // already linked, left alone (overwrite off)
  int64_t totalRows = 0;
  int64_t totalProducts = 0;
};

// Keys compare trimmed, case-blind, with runs of blanks as one (names).
std::string matchKey(const std::string& text);

MatchPlan planMatches(const std::vector<OurRow>& rows, const std::vector<ErpProduct>& products,
                      MatchBy by, bool overwrite);

// The stock items matcher's answer: ok, dry_run, match_by, total_items,
// total_odoo_products, matched_count, ambiguous_count, unmatched_count,
// updated_count, matched, ambiguous, unmatched.
nlohmann::json itemMatchResult(const MatchPlan& plan, MatchBy by, bool dryRun, int64_t updated);

// The sales SKU matcher's answer: matched_count, skipped_count,
// unmatched_count, ambiguous_count, total_skus, total_odoo_products,
// unmatched (code, name), ambiguous (code, candidates with id), updated_count.
nlohmann::json skuMatchResult(const MatchPlan& plan, bool dryRun, int64_t updated);

// A whole number above zero, or empty for "no link"; nullopt (refused) for
// anything else ("12a", "0", "-3", "1.5", a number past 2^53).
struct LinkInput {
  bool valid = false;
  std::optional<int64_t> id;
};
LinkInput parseLinkInput(const std::string& text);

}  // namespace harvella::erp
