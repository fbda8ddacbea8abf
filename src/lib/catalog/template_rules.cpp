/*
 * Turns a template's JSON rules into planned changes for a branch, and a branch's rows back into
 * rules. readTemplateRules comes first and splits the array into usable rules and errors;
 * planTemplateApply takes those rules with the branch's stored rows and returns inserts, updates
 * and counts without writing them. snapshotRules produces the field names that readTemplateRules
 * reads, so its output can be read back. The remaining functions prepare a template's counts,
 * branch type and date label.
 */
#include "lib/catalog/template_rules.h"

#include <cmath>
#include <set>

#include "base/saudi_time.h"
#include "lib/catalog/branch_menu.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

std::string textOf(const json& o, const char* key) {
  if (!o.is_object() || !o.contains(key) || !o[key].is_string()) return {};
  return o[key].get<std::string>();
}

}  // namespace

ReadRules readTemplateRules(const json& rules) {
  ReadRules out;
  if (!rules.is_array()) return out;
  for (const auto& r : rules) {
    TemplateRule rule;
    rule.code = textOf(r, "sales_sku_code");
    rule.channel = textOf(r, "channel_type");
    rule.notes = textOf(r, "notes");
    auto fail = [&](const std::string& message) {
      out.errors.push_back({rule.code.empty() ? "—" : rule.code, message});
    };
    if (!r.is_object()) {
      fail("The rule is not readable");
      continue;
    }
    if (rule.code.empty()) {
      fail("The rule names no SKU code");
      continue;
    }
    if (!isChannel(rule.channel)) {
      fail("Choose a channel: Branch or Delivery");
      continue;
    }
    // A missing or null price means the rule sets none. A number is rounded to two decimals,
    // 12.346 to 12.35, and text goes through parsePrice; a price that fails drops the whole rule,
    // its hide part included.
    if (r.contains("price") && !r["price"].is_null()) {
      const json& p = r["price"];
      const bool number = p.is_number() && std::isfinite(p.get<double>()) && p.get<double>() >= 0;
      std::optional<double> parsed;
      if (number)
        parsed = std::round(p.get<double>() * 100) / 100;
      else if (p.is_string())
        parsed = parsePrice(p.get<std::string>());
      if (!parsed) {
        fail("Price must be a non-negative number");
        continue;
      }
      rule.price = parsed;
    }
    rule.hide = r.contains("is_available") && r["is_available"] == false;
    out.rules.push_back(std::move(rule));
  }
  return out;
}

ApplyPlan planTemplateApply(const std::vector<TemplateRule>& rules,
                            const std::map<std::string, std::string>& skuByCode,
                            const BranchRows& rows, bool overwrite,
                            const std::string& templateName) {
  ApplyPlan plan;
  std::map<RowKey, size_t> plannedPrice;  // key → index into priceInserts
  std::set<RowKey> plannedHide;
  for (const auto& rule : rules) {
    const auto sku = skuByCode.find(rule.code);
    if (sku == skuByCode.end()) {
      ++plan.skipped;
      continue;
    }
    const RowKey key{sku->second, rule.channel};
    if (rule.price) {
      // A stored row decides first, then a price planned by an earlier rule, else a new insert.
      // With no stored row, 12 and then 14 for one key plan a single insert: 14 with overwrite, 12
      // without.
      if (auto it = rows.prices.find(key); it != rows.prices.end()) {
        if (overwrite) plan.priceUpdates[it->second.first] = *rule.price;
      } else if (auto p = plannedPrice.find(key); p != plannedPrice.end()) {
        if (overwrite) plan.priceInserts[p->second].price = *rule.price;
      } else {
        // The size before push_back is the index of the new entry, so this line must come first.
        // An index also stays good when the vector reallocates, which a pointer would not.
        plannedPrice.emplace(key, plan.priceInserts.size());
        plan.priceInserts.push_back({key.first, key.second, *rule.price});
      }
    }
    if (rule.hide) {
      if (auto it = rows.availability.find(key); it != rows.availability.end()) {
        if (overwrite && it->second.second) plan.hideUpdates.push_back(it->second.first);
      } else if (plannedHide.insert(key).second) {
        // A key already planned makes insert().second false, so it gets no second hide insert and
        // the notes of the first rule stand.
        plan.hideInserts.push_back(
            {key.first, key.second,
             rule.notes.empty() ? "From template: " + templateName : rule.notes});
      }
    }
    // Counts a rule whose code was found even if it changed nothing, as when overwrite is off and
    // the row exists.
    ++plan.applied;
  }
  return plan;
}

json snapshotRules(const std::vector<BranchOverride>& overrides,
                   const std::vector<BranchHide>& hides) {
  json out = json::array();
  // A SKU both priced and hidden in a channel gives two rules; the is_available true here doesn't
  // undo the hide, since readTemplateRules acts only on false.
  for (const auto& o : overrides)
    out.push_back({{"sales_sku_code", o.code},
                   {"channel_type", o.channel},
                   {"price", o.price},
                   {"is_available", true},
                   {"notes", ""}});
  for (const auto& h : hides)
    out.push_back({{"sales_sku_code", h.code},
                   {"channel_type", h.channel},
                   {"price", nullptr},
                   {"is_available", false},
                   {"notes", h.notes}});
  return out;
}

TemplateCounts templateCounts(const json& rules) {
  TemplateCounts c;
  if (!rules.is_array()) return c;
  for (const auto& r : rules) {
    if (!r.is_object()) continue;
    // Counts raw rules, even ones readTemplateRules would refuse: an unknown channel adds to rules
    // but to neither channel count, and a price stored as text isn't in withPrice.
    ++c.rules;
    const std::string channel = textOf(r, "channel_type");
    if (channel == "Branch") ++c.pos;
    if (channel == "Delivery") ++c.delivery;
    if (r.contains("price") && r["price"].is_number()) ++c.withPrice;
    if (r.contains("is_available") && r["is_available"] == false) ++c.hidden;
  }
  return c;
}

std::string templateBranchType(const std::string& branchType) {
  for (const char* t : {"Airport Branch", "Mall Branch", "Drive Thru", "Branch"})
    if (branchType == t) return branchType;
  return "Any";
}

std::string templateCreatedLabel(const std::string& createdAt) {
  const auto t = parseBackendTimestamp(createdAt);
  if (!t) return "—";
  const std::string d = saudiDateISO(*t);  // YYYY-MM-DD
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // stoi drops the leading zero, so "03" and "05" give "Mar 5"; month - 1 fits the table, which
  // starts at 0.
  const int month = std::stoi(d.substr(5, 2));
  const int day = std::stoi(d.substr(8, 2));
  return std::string(months[(month - 1) % 12]) + " " + std::to_string(day) + ", " + d.substr(0, 4);
}

}  // namespace harvella::catalog
