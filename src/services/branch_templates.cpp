/*
 * Changes a branch's channel switches and carries its prices and hidden SKUs to and from
 * templates, inside the transaction of the Records it is given. Applying runs in stages: the
 * stored rules are parsed, their codes looked up as SKUs, the branch's present rows loaded,
 * planTemplateApply decides on inserts and updates, and the last stage only writes what the plan
 * says. Saving goes the other way, from joined rows through snapshotRules to a new template row.
 * The writes that touch a branch's menu raise the catalog version before they read the branch,
 * while saving or deleting a template leaves it alone.
 */
#include "services/branch_templates.h"

#include <set>

#include "api/dialect.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/branch_menu.h"
#include "services/catalog_version.h"
#include "services/pricing_store.h"

namespace harvella::catalog {

using nlohmann::json;
namespace price = field::channel_prices;
namespace avail = field::channel_availability;
namespace tmpl = field::branch_templates;

namespace {

// Keeps the number of parameters in one statement bounded: 1,200 ids go out as lists of 500, 500
// and 200.
constexpr size_t kChunk = 500;  // ids bound in one IN list

// Gives "?,?,?" for 3 and an empty text for 0. Both callers loop over chunks, so an empty list
// never reaches an IN ().
std::string placeholders(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

struct Sku {
  std::string id, code, name, type;
};

// The SKUs the codes name, by code (codes are stored trimmed, upper case).
std::map<std::string, Sku> skusByCode(api::Records& r, const std::set<std::string>& codes) {
  const api::Engine e = r.tx().engine();
  std::map<std::string, Sku> out;
  std::vector<std::string> all(codes.begin(), codes.end());
  for (size_t at = 0; at < all.size(); at += kChunk) {
    const size_t n = std::min(kChunk, all.size() - at);
    json params = json::array();
    for (size_t i = 0; i < n; ++i) params.push_back(all[at + i]);
    const std::string sql =
        "SELECT id, " + api::dialect::textOrEmpty(e, "", "sales_sku_code") + ", " +
        api::dialect::textOrEmpty(e, "", "name_en") + ", " +
        api::dialect::textOrEmpty(e, "", "sku_type") + " FROM sales_sku WHERE " +
        api::dialect::fieldTextOf(e, "", "sales_sku_code") + " IN (" + placeholders(n) + ")";
    // A row without an id or a code is dropped, since the code is the key and the id is what a
    // rule resolves to. A code that no SKU has gets no entry, and planTemplateApply sees that gap
    // through idByCode.
    for (const auto& row : r.tx().query(sql, params))
      if (row.at(0) && row.at(1))
        out[*row[1]] = {*row[0], *row[1], row.at(2) ? *row[2] : "", row.at(3) ? *row[3] : ""};
  }
  return out;
}

// Keeps the SKUs from changing (or going) until the transaction ends. On
// SQLite the write transaction already holds the database.
void lockSkus(api::Records& r, std::vector<std::string> ids) {
  if (r.tx().engine() != api::Engine::Postgres || ids.empty()) return;
  std::sort(ids.begin(), ids.end());  // one order for every writer: no deadlock
  // The chunks follow the sorted list, so the locking order carries on from one statement to the
  // next.
  for (size_t at = 0; at < ids.size(); at += kChunk) {
    const size_t n = std::min(kChunk, ids.size() - at);
    json params = json::array();
    for (size_t i = 0; i < n; ++i) params.push_back(ids[at + i]);
    r.tx().query(
        "SELECT id FROM sales_sku WHERE id IN (" + placeholders(n) + ") ORDER BY id FOR UPDATE",
        params);
  }
}

// Loads what the branch has now, keyed by SKU id and channel. Each value starts with the row's own
// id, which is what the updates in applyTemplate address. Prices switched off are left out,
// whereas availability rows are loaded whether they hide the SKU or show it. Where two rows share
// a key, the one read last stays.
BranchRows branchRows(api::Records& r, const std::string& branchId) {
  const api::Engine e = r.tx().engine();
  auto text = [&](const char* f) { return api::dialect::fieldTextOf(e, "", f); };
  BranchRows rows;
  for (const auto& row :
       r.tx().query("SELECT id, " + text("sales_sku_id") + ", " + text("channel_type") + ", " +
                        text("price") + " FROM channel_prices WHERE " + text("branch_id") +
                        " = ? AND " + api::dialect::boolIsNot(e, "", "active", false),
                    {branchId}))
    if (row.at(1) && row.at(2))
      rows.prices[{*row[1], *row[2]}] = {*row[0], row.at(3) ? std::stod(*row[3]) : 0};
  // The flag becomes 0 or 1 in SQL, so the comparison below does not depend on how an engine
  // prints a boolean. Whatever does not test as false counts as available.
  for (const auto& row : r.tx().query(
           "SELECT id, " + text("sales_sku_id") + ", " + text("channel_type") + ", CASE WHEN " +
               api::dialect::boolIs(e, "", "is_available", false) +
               " THEN 0 ELSE 1 END FROM channel_availability WHERE " + text("branch_id") + " = ?",
           {branchId}))
    if (row.at(1) && row.at(2))
      rows.availability[{*row[1], *row[2]}] = {*row[0], row.at(3) && *row[3] == "1"};
  return rows;
}

}  // namespace

json setBranchChannel(api::Records& r, const std::string& branchId, const std::string& channel,
                      bool enabled) {
  if (!isChannel(channel)) throw UserError("Choose a channel: Branch or Delivery", 422);
  // Keeps one order with applyTemplate: the version first, then the branch. An unknown channel is
  // refused before either is touched.
  bumpCatalogVersion(r);
  if (!r.getForUpdate("branches", branchId)) throw NotFoundError("This branch no longer exists.");
  const char* f =
      channel == "Branch" ? field::branches::pos_enabled : field::branches::supports_delivery;
  return r.update("branches", branchId, {{f, enabled}});
}

// Fails in two ways: a missing template throws, while bad rules come back in the result with the
// template's name set and the branch's name still empty, since the branch has not been read by
// then.
TemplateApplyResult applyTemplate(api::Records& r, const std::string& templateId,
                                  const std::string& branchId, bool overwrite) {
  const auto stored = r.get("branch_templates", templateId);
  if (!stored) throw NotFoundError("This template no longer exists.");
  TemplateApplyResult result;
  result.templateName = textField(*stored, tmpl::name);
  ReadRules read = readTemplateRules(stored->value(tmpl::rules, json::array()));
  if (!read.errors.empty()) {  // nothing is written while a rule is bad
    result.errors = std::move(read.errors);
    return result;
  }
  // Stands after the rule check, so that a refused template leaves the version, and with it the
  // cached menus, as they were.
  bumpCatalogVersion(r);
  const json branch = activeBranch(r, branchId);
  result.branchName = textField(branch, field::branches::name);

  // The set folds rules that share a code: ten rules over four codes bind four values.
  std::set<std::string> codes;
  for (auto& rule : read.rules) codes.insert(rule.code);
  const auto skus = skusByCode(r, codes);
  std::map<std::string, std::string> idByCode;
  // Holds pointers into skus, which therefore has to stay unchanged and alive until the last row
  // below is built.
  std::map<std::string, const Sku*> skuById;
  std::vector<std::string> ids;
  for (const auto& [code, s] : skus) {
    idByCode[code] = s.id;
    skuById[s.id] = &s;
    ids.push_back(s.id);
  }
  lockSkus(r, ids);

  // The branch's rows are read only after the SKUs are locked. The planner gets no Records, so
  // whatever it must know about the branch has to be in these maps.
  const ApplyPlan plan = planTemplateApply(read.rules, idByCode, branchRows(r, branchId), overwrite,
                                           result.templateName);
  std::vector<json> prices;
  for (const auto& p : plan.priceInserts) {
    // at() throws on an unknown id, so the plan may name only SKU ids that it got from idByCode.
    const Sku& s = *skuById.at(p.skuId);
    // The SKU's code, name and type and the branch's name are copied into the price row as they
    // stand now. A SKU without a type is written as simple_direct.
    prices.push_back({{price::sales_sku_id, s.id},
                      {price::sales_sku_code, s.code},
                      {price::sales_sku_name, s.name},
                      {price::sku_type, s.type.empty() ? "simple_direct" : s.type},
                      {price::channel_type, p.channel},
                      {price::branch_id, branchId},
                      {price::branch_name, result.branchName},
                      {price::price, p.price},
                      {price::currency, "SAR"},
                      {price::active, true}});
  }
  if (!prices.empty()) r.insertMany("channel_prices", std::move(prices));
  // The active flag goes in with the price, so the row ends in force whatever the flag held
  // before.
  for (const auto& [id, value] : plan.priceUpdates)
    r.update("channel_prices", id, {{price::price, value}, {price::active, true}});
  std::vector<json> hides;
  for (const auto& h : plan.hideInserts)
    hides.push_back({{avail::sales_sku_id, h.skuId},
                     {avail::sales_sku_code, skuById.at(h.skuId)->code},
                     {avail::channel_type, h.channel},
                     {avail::branch_id, branchId},
                     {avail::branch_name, result.branchName},
                     {avail::is_available, false},
                     {avail::notes, h.notes}});
  if (!hides.empty()) r.insertMany("channel_availability", std::move(hides));
  // An existing row gets the flag alone; a rule's notes are written with new rows only.
  for (const auto& id : plan.hideUpdates)
    r.update("channel_availability", id, {{avail::is_available, false}});
  result.applied = plan.applied;
  result.skipped = plan.skipped;
  return result;
}

// Works on a branch whether it is active or not, unlike applyTemplate, and takes no lock because
// it only reads the branch.
json saveBranchAsTemplate(api::Records& r, const std::string& branchId, const std::string& name,
                          const std::string& description) {
  const auto branch = r.get("branches", branchId);
  if (!branch) throw NotFoundError("This branch no longer exists.");
  // Trimmed before the check, so a name made of blanks is refused as well.
  const std::string trimmedName = trim(name);
  if (trimmedName.empty())
    throw UserError("Template name is required", {{"name", "Template name is required"}});
  const api::Engine e = r.tx().engine();
  auto text = [&](const char* a, const char* f) { return api::dialect::fieldTextOf(e, a, f); };
  std::vector<BranchOverride> overrides;
  // The inner join leaves out prices whose SKU is gone. The code comes from the SKU and not from
  // the copy in the price row, so a SKU whose code has changed is saved under its present one.
  // Sorting by code, then channel, hands snapshotRules the rows in a repeatable order. Rows with
  // no price or an unknown channel are passed over.
  for (const auto& row : r.tx().query(
           "SELECT " + api::dialect::textOrEmpty(e, "s", "sales_sku_code") + ", " +
               text("p", "channel_type") + ", " + text("p", "price") +
               " FROM channel_prices p JOIN sales_sku s ON s.id = " + text("p", "sales_sku_id") +
               " WHERE " + text("p", "branch_id") + " = ? AND " +
               api::dialect::boolIsNot(e, "p", "active", false) + " ORDER BY 1, 2",
           {branchId}))
    if (row.at(1) && isChannel(*row[1]) && row.at(2))
      overrides.push_back({row.at(0) ? *row[0] : "", *row[1], std::stod(*row[2])});
  std::vector<BranchHide> hides;
  // Only rows marked unavailable become hides; an availability row that shows its SKU leaves no
  // trace in the template.
  for (const auto& row : r.tx().query(
           "SELECT " + api::dialect::textOrEmpty(e, "s", "sales_sku_code") + ", " +
               text("a", "channel_type") + ", " + api::dialect::textOrEmpty(e, "a", "notes") +
               " FROM channel_availability a JOIN sales_sku s ON s.id = " +
               text("a", "sales_sku_id") + " WHERE " + text("a", "branch_id") + " = ? AND " +
               api::dialect::boolIs(e, "a", "is_available", false) + " ORDER BY 1, 2",
           {branchId}))
    if (row.at(1) && isChannel(*row[1]))
      hides.push_back({row.at(0) ? *row[0] : "", *row[1], row.at(2) ? *row[2] : ""});
  // The template keeps the branch's name but not its id, and the rules are a copy, so later
  // changes to the branch do not reach it.
  return r.insert("branch_templates",
                  {{tmpl::name, trimmedName},
                   {tmpl::description, trim(description)},
                   {tmpl::source_branch_name, textField(*branch, field::branches::name)},
                   {tmpl::applies_to_branch_type,
                    templateBranchType(textField(*branch, field::branches::branch_type))},
                   {tmpl::default_supports_delivery, isBranchDeliveryEnabled(*branch)},
                   {tmpl::rules, snapshotRules(overrides, hides)}});
}

json deleteTemplate(api::Records& r, const std::string& id) {
  // The one call both deletes and tells whether there was a row, so deleting the same template
  // twice ends in NotFoundError the second time.
  auto removed = r.remove("branch_templates", id);
  if (!removed) throw NotFoundError("This template no longer exists.");
  return *removed;
}

}  // namespace harvella::catalog
