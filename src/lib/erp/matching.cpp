/*
 * Plans which of our rows can be linked to which ERP products and turns that plan into the JSON
 * answers of the two matchers. planMatches indexes the products by the key matchKey makes, sorts
 * the rows against that index while noting who claims which product, and only then settles the
 * single hits. itemMatchResult and skuMatchResult read the finished plan and change nothing in it.
 * The number of updated rows is passed in, since nothing here writes a link. parseLinkInput stands
 * apart and reads a product id typed by hand.
 */
#include "lib/erp/matching.h"

#include <cctype>
#include <map>

#include "base/text.h"

namespace harvella::erp {

using nlohmann::json;

std::optional<MatchBy> parseMatchBy(const std::string& text) {
  if (text == "code") return MatchBy::Code;
  if (text == "name") return MatchBy::Name;
  return std::nullopt;
}

const char* matchByName(MatchBy by) { return by == MatchBy::Code ? "code" : "name"; }

// A blank run is only remembered, and written as one space when the next visible character comes,
// so none can end the key: "Iced   Latte" gives "iced latte".
std::string matchKey(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : trimView(text)) {
    // The cast matters: isspace and tolower are undefined for negative char values, which the
    // bytes of UTF-8 text can be.
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Works in two passes, because a row's single hit is certain only once the claims of all rows are
// known. The plan holds copies of rows and products, so it may outlive both arguments.
MatchPlan planMatches(const std::vector<OurRow>& rows, const std::vector<ErpProduct>& products,
                      MatchBy by, bool overwrite) {
  MatchPlan plan;
  plan.totalRows = static_cast<int64_t>(rows.size());
  plan.totalProducts = static_cast<int64_t>(products.size());
  // Points into `products`, which must stay unchanged while the plan is made.
  std::map<std::string, std::vector<const ErpProduct*>> byKey;
  for (const auto& p : products) {
    const std::string k = matchKey(by == MatchBy::Code ? p.defaultCode : p.name);
    // Products without a key stay out of the index; otherwise a row with no code would match a
    // product that has none either.
    if (!k.empty()) byKey[k].push_back(&p);
  }
  // Rows that keep the link they have: they still claim their product.
  std::map<int64_t, std::vector<std::string>> claims;
  std::vector<MatchedRow> candidates;
  for (const auto& row : rows) {
    if (row.linkedTo && !overwrite) {
      ++plan.skipped;
      claims[*row.linkedTo].push_back(row.code);
      continue;
    }
    const std::string k = matchKey(by == MatchBy::Code ? row.code : row.name);
    // An empty key is never looked up, so such a row goes to the unmatched.
    auto it = k.empty() ? byKey.end() : byKey.find(k);
    if (it == byKey.end()) {
      plan.unmatched.push_back(row);
      // With overwrite on, a linked row that finds no new product still claims its present one, so
      // that another row cannot take that product unnoticed. The ambiguous branch does the same.
      if (row.linkedTo) claims[*row.linkedTo].push_back(row.code);
    } else if (it->second.size() > 1) {
      AmbiguousRow a{row, {}, {}};
      for (const auto* p : it->second) a.candidates.push_back(*p);
      plan.ambiguous.push_back(std::move(a));
      if (row.linkedTo) claims[*row.linkedTo].push_back(row.code);
    } else {
      // Only provisional until the second pass. The claim goes to the new product alone: a row
      // moving from product 5 to product 7 leaves 5 free for another row.
      candidates.push_back({row, *it->second.front()});
      claims[it->second.front()->id].push_back(row.code);
    }
  }
  // If rows A and B both hit product 7, its claims are A and B, and both rows become ambiguous, A
  // shared with B and B with A. A claim by a skipped row counts the same way.
  for (auto& m : candidates) {
    const auto& claimedBy = claims[m.product.id];
    // The row's own claim from the first pass is in this list, so a size of one means nobody else
    // wants the product.
    if (claimedBy.size() <= 1) {
      plan.matched.push_back(std::move(m));
      continue;
    }
    AmbiguousRow a{m.row, {m.product}, {}};
    bool self = false;
    for (const auto& code : claimedBy) {
      // Leaves out one entry for the row itself. A second row with the same code stays in the
      // list, so claims X and X give each row one X in sharedWith.
      if (code == m.row.code && !self) {
        self = true;
        continue;
      }
      a.sharedWith.push_back(code);
    }
    plan.ambiguous.push_back(std::move(a));
  }
  return plan;
}

namespace {
// The stock item answer shows names next to the ids; the SKU answer passes false and gets ids
// only.
json candidatesOf(const AmbiguousRow& a, bool withNames) {
  json out = json::array();
  for (const auto& p : a.candidates) {
    json c = {{"id", p.id}};
    if (withNames) c["name"] = p.name;
    out.push_back(std::move(c));
  }
  return out;
}
}  // namespace

json itemMatchResult(const MatchPlan& plan, MatchBy by, bool dryRun, int64_t updated) {
  // Started as arrays so that an empty list is written as [] and not as null.
  json matched = json::array(), ambiguous = json::array(), unmatched = json::array();
  for (const auto& m : plan.matched)
    matched.push_back({{"item_code", m.row.code},
                       {"name_en", m.row.name},
                       {"odoo_name", m.product.name},
                       {"odoo_product_id", m.product.id}});
  for (const auto& a : plan.ambiguous)
    ambiguous.push_back({{"item_code", a.row.code},
                         {"name_en", a.row.name},
                         {"candidates", candidatesOf(a, true)},
                         {"shared_with", a.sharedWith}});
  for (const auto& u : plan.unmatched)
    unmatched.push_back({{"item_code", u.code}, {"name_en", u.name}});
  return {{"ok", true},
          {"dry_run", dryRun},
          {"match_by", matchByName(by)},
          {"total_items", plan.totalRows},
          {"total_odoo_products", plan.totalProducts},
          {"matched_count", static_cast<int64_t>(plan.matched.size())},
          {"ambiguous_count", static_cast<int64_t>(plan.ambiguous.size())},
          {"unmatched_count", static_cast<int64_t>(plan.unmatched.size())},
          {"skipped_count", plan.skipped},
          {"updated_count", updated},
          {"matched", std::move(matched)},
          {"ambiguous", std::move(ambiguous)},
          {"unmatched", std::move(unmatched)}};
}

json skuMatchResult(const MatchPlan& plan, bool dryRun, int64_t updated) {
  json ambiguous = json::array(), unmatched = json::array();
  for (const auto& a : plan.ambiguous)
    ambiguous.push_back({{"code", a.row.code},
                         {"candidates", candidatesOf(a, false)},
                         {"shared_with", a.sharedWith}});
  for (const auto& u : plan.unmatched) unmatched.push_back({{"code", u.code}, {"name", u.name}});
  return {{"ok", true},
          {"dry_run", dryRun},
          {"matched_count", static_cast<int64_t>(plan.matched.size())},
          {"skipped_count", plan.skipped},
          {"unmatched_count", static_cast<int64_t>(plan.unmatched.size())},
          {"ambiguous_count", static_cast<int64_t>(plan.ambiguous.size())},
          {"total_skus", plan.totalRows},
          {"total_odoo_products", plan.totalProducts},
          {"unmatched", std::move(unmatched)},
          {"ambiguous", std::move(ambiguous)},
          {"updated_count", updated}};
}

// An empty text is valid with no id, while a refused one has `valid` false, so callers must test
// `valid` before reading `id`.
LinkInput parseLinkInput(const std::string& text) {
  const std::string_view t = trimView(text);
  if (t.empty()) return {true, std::nullopt};
  // Fifteen digits reach at most 999999999999999, below 2^53, so the sum below cannot overflow.
  // Leading zeros count towards the length.
  if (t.size() > 15) return {};
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return {};
    v = v * 10 + (c - '0');
  }
  if (v <= 0) return {};
  return {true, v};
}

}  // namespace harvella::erp
