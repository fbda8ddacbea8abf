/*
 * Stores modifier groups, their options and the attachments that join a group to a SKU, and reads
 * them back with counts for the pages. All of it runs on the Records the caller passes in and
 * opens no transaction itself, so the caller's must roll back when a function throws. Writers bump
 * the catalog version before they read or lock rows. Those that change one SKU's attachments then
 * lock that SKU, which makes them take turns.
 */
#include "services/modifier_store.h"

#include <algorithm>
#include <set>

#include "api/dialect.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "services/catalog_version.h"

namespace harvella::catalog {

using nlohmann::json;
namespace grp = field::modifier_groups;
namespace opt = field::modifier_options;
namespace asg = field::modifier_assignments;
namespace sku = field::sales_sku;

namespace {

constexpr const char* kGroups = "modifier_groups";
constexpr const char* kOptions = "modifier_options";
constexpr const char* kAssignments = "modifier_assignments";

// The SKU row stands in as the lock for its whole list of attachments, so call this before reading
// them. An empty id is treated as not found without a query.
json lockSku(api::Records& r, const std::string& skuId) {
  auto s = skuId.empty() ? std::nullopt : r.getForUpdate("sales_sku", skuId);
  if (!s) throw NotFoundError("This SKU no longer exists.");
  return std::move(*s);
}

// The SKU's assignment, read after its SKU was locked.
json ownAssignment(api::Records& r, const std::string& skuId, const std::string& id) {
  auto a = id.empty() ? std::nullopt : r.get(kAssignments, id);
  // An id that belongs to another SKU's attachment gets the same answer as one that is gone, so a
  // caller cannot change it through the wrong SKU.
  if (!a || textField(*a, asg::parent_id) != skuId)
    throw NotFoundError("This attachment no longer exists.");
  return std::move(*a);
}

// placeholders(3) gives "?,?,?". Zero gives an empty string and so an invalid "IN ()", which is
// why the callers return early on an empty id list.
std::string placeholders(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

// NULL and empty text count as 0; other text must start with a number, or std::stoll throws.
long long number(const api::Row& row, size_t i) {
  return row.at(i) && !row[i]->empty() ? std::stoll(*row[i]) : 0;
}

}  // namespace

// An empty id creates a group, any other id updates that one. An empty expectedUpdatedAt skips the
// check for a change made in the meantime.
json saveModifierGroup(api::Records& r, const GroupForm& form, const std::string& id,
                       const std::string& expectedUpdatedAt) {
  // Checked before the version bump, so a rejected form touches nothing in the database.
  if (auto blocker = groupFormBlocker(form)) throw UserError(*blocker, {{"form", *blocker}});
  bumpCatalogVersion(r);
  try {
    if (id.empty()) return r.insert(kGroups, groupPayload(form, true));
    // The lock comes before the stamp is compared; otherwise another save could slip in between
    // the comparison and the update.
    auto stored = r.getForUpdate(kGroups, id);
    if (!stored) throw NotFoundError("This modifier group no longer exists.");
    if (!expectedUpdatedAt.empty() && textField(*stored, field::updated_at) != expectedUpdatedAt)
      throw ConflictError(
          "Another administrator changed this group since you opened it. Reload and try again.");
    return r.update(kGroups, id, groupPayload(form, false));
  } catch (const api::StorageError& e) {
    // Only a broken unique rule is turned into a message on the code field; any other storage
    // error goes on unchanged.
    if (e.code() != api::kUniqueViolation) throw;
    throw UserError("A modifier group with this code already exists.",
                    {{"group_code", "A modifier group with this code already exists."}});
  }
}

// Gathers the stored options and the codes of the linked add-on SKUs, lets planOptionBatch work
// out the difference to the submitted lines, then carries out its deletes, updates and creates.
// The batch is returned so the caller can see what was done.
OptionBatch saveModifierOptions(api::Records& r, const std::string& groupId,
                                const std::vector<OptionLine>& lines) {
  bumpCatalogVersion(r);
  // Locking the group makes two saves of the same group's options run one after the other, so the
  // second plans from what the first one stored.
  auto group = groupId.empty() ? std::nullopt : r.getForUpdate(kGroups, groupId);
  if (!group) throw NotFoundError("This modifier group no longer exists.");
  std::map<std::string, json> stored;
  for (auto& o : r.select(kOptions, {.where = {{opt::modifier_group_id, groupId}}, .limit = 0})) {
    // The id is copied out first because the row itself is moved into the map on the next line.
    std::string oid = textField(o, field::id);
    stored.emplace(std::move(oid), std::move(o));
  }
  std::vector<std::string> linkIds;
  // Links are collected from paid lines only; a link left on a line of another type is not looked
  // up.
  for (const auto& l : lines)
    if (l.option_type == "paid_addon" && !trim(l.linked_sales_sku_id).empty())
      linkIds.push_back(trim(l.linked_sales_sku_id));
  std::map<std::string, std::string> paid;
  // The type filter leaves an id that is unknown, or that belongs to a SKU of another type, out of
  // `paid`, so the planner gets codes for real paid add-ons only.
  if (!linkIds.empty())
    for (const auto& s : r.select("sales_sku", {.where = {{field::id, {{"$in", linkIds}}},
                                                          {sku::sku_type, "modifier_paid"}},
                                               .limit = 0}))
      paid[textField(s, field::id)] = textField(s, sku::sales_sku_code);
  OptionBatch batch = planOptionBatch(*group, stored, lines, paid);
  // Deletes run first, so the removed rows are gone before changed or new options are written.
  for (const auto& id : batch.deletes) r.remove(kOptions, id);
  for (auto& [id, patch] : batch.updates) r.update(kOptions, id, patch);
  if (!batch.creates.empty()) r.insertMany(kOptions, batch.creates);
  return batch;
}

json attachModifierGroup(api::Records& r, const std::string& skuId, const std::string& groupId) {
  bumpCatalogVersion(r);
  // With the SKU locked, the duplicate check and the next position below cannot be overtaken by
  // another attach to the same SKU.
  const json s = lockSku(r, skuId);
  auto group = groupId.empty() ? std::nullopt : r.get(kGroups, groupId);
  if (!group) throw NotFoundError("This modifier group no longer exists.");
  // A group without the field counts as active; only an explicit false is refused.
  if (group->value(grp::active, json(true)) == json(false))
    throw UserError("This modifier group is inactive and cannot be attached.");
  // The new attachment goes after the highest position in use: active ones at 0 and 4 give 5, and
  // none at all gives 0.
  long long next = 0;
  for (const auto& a : r.select(
           kAssignments,
           {.where = {{asg::parent_id, skuId}, {asg::parent_type, "sales_sku"}}, .limit = 0})) {
    // Inactive attachments neither block attaching the group again nor push the new position up.
    if (a.value(asg::active, json(true)) == json(false)) continue;
    if (textField(a, asg::modifier_group_id) == groupId)
      throw UserError("This modifier group is already attached.");
    const json o = a.value(asg::display_order, json(0));
    if (o.is_number()) next = std::max(next, static_cast<long long>(o.get<double>()) + 1);
  }
  try {
    return r.insert(kAssignments, attachmentPayload(s, *group, next));
  } catch (const api::StorageError& e) {
    // The database's unique rule backs up the loop's check and gives the user the same message.
    if (e.code() != api::kUniqueViolation) throw;
    throw UserError("This modifier group is already attached.");
  }
}

json detachModifierGroup(api::Records& r, const std::string& skuId, const std::string& id) {
  bumpCatalogVersion(r);
  lockSku(r, skuId);
  // Read before the removal, so the caller gets back the row as it was.
  json a = ownAssignment(r, skuId, id);
  r.remove(kAssignments, id);
  return a;
}

json setAssignmentRequired(api::Records& r, const std::string& skuId, const std::string& id,
                           bool required) {
  bumpCatalogVersion(r);
  lockSku(r, skuId);
  // Called only for its check: it throws unless the attachment belongs to this SKU.
  ownAssignment(r, skuId, id);
  return r.update(kAssignments, id, {{asg::required, required}});
}

// `direction` is an offset in the displayed order: -1 moves the attachment one place up, 1 one
// place down.
void moveAssignment(api::Records& r, const std::string& skuId, const std::string& id,
                    int direction) {
  bumpCatalogVersion(r);
  lockSku(r, skuId);
  // Uses the same reader as the display, so the positions swapped here follow the order that
  // reader returns.
  auto rows = readSkuAttachments(r, skuId);
  auto at = std::find_if(rows.begin(), rows.end(), [&](const AttachedGroup& g) {
    return textField(g.assignment, field::id) == id;
  });
  if (at == rows.end()) throw NotFoundError("This attachment no longer exists.");
  const auto pos = at - rows.begin();
  const auto target = pos + direction;
  // A move past either end is ignored, not an error: the first row with -1 gives target -1 and
  // nothing is written.
  if (target < 0 || target >= static_cast<long>(rows.size())) return;
  std::swap(rows[static_cast<size_t>(pos)], rows[static_cast<size_t>(target)]);
  // Positions are renumbered from 0 with no gaps, writing only rows whose number differs. Stored
  // orders 0, 5, 9 with the last moved up leave the first row alone, then give 1 to the moved row
  // and 2 to the other.
  for (size_t i = 0; i < rows.size(); ++i) {
    // The null default makes a row without a stored position fail the number test, so it gets one
    // even at index 0.
    const json o = rows[i].assignment.value(asg::display_order, json(nullptr));
    if (o.is_number() && o.get<double>() == static_cast<double>(i)) continue;
    r.update(kAssignments, textField(rows[i].assignment, field::id),
             {{asg::display_order, static_cast<long long>(i)}});
  }
}

// ---- reads ----

std::map<std::string, GroupOptionCounts> readGroupOptionCounts(
    api::Records& r, const std::vector<std::string>& ids) {
  // Two queries fill this map: the first sets the counts, the second appends up to four option
  // names per group. A group without options gets no entry, so callers must expect missing keys.
  std::map<std::string, GroupOptionCounts> out;
  if (ids.empty()) return out;
  const auto e = r.tx().engine();
  auto text = [&](const char* f) { return api::dialect::fieldTextOf(e, "o", f); };
  const std::string paid =
      "(" + api::dialect::textOrEmpty(e, "o", opt::option_type) + " = 'paid_addon')";
  // A missing link and an empty one count alike, since textOrEmpty turns both into ''.
  const std::string unlinked =
      "(" + paid + " AND " + api::dialect::textOrEmpty(e, "o", opt::linked_sales_sku_id) + " = '')";
  const std::string order = "COALESCE(CAST(" + text(opt::display_order) + " AS REAL), 0)";
  const std::string orderPg =
      "COALESCE(CAST(" + text(opt::display_order) + " AS DOUBLE PRECISION), 0)";
  // In SQLite REAL is an eight-byte float, but in PostgreSQL it is only four bytes, so DOUBLE
  // PRECISION is used there for the same precision.
  const std::string sortKey = e == api::Engine::Sqlite ? order : orderPg;
  // Both queries use the same WHERE clause with one placeholder per id, so they share these
  // parameters.
  json params = json(ids);
  const std::string where = text(opt::modifier_group_id) + " IN (" + placeholders(ids.size()) + ")";
  // SQLite's planner, left to itself, walks every option for these groups.
  const std::string options =
      e == api::Engine::Sqlite
          ? "modifier_options o INDEXED BY ix_modifier_options_modifier_group_id"
          : "modifier_options o";
  for (const auto& row :
       r.tx().query("SELECT " + text(opt::modifier_group_id) + ", COUNT(*), SUM(CASE WHEN " + paid +
                        " THEN 1 ELSE 0 END), SUM(CASE WHEN " + unlinked +
                        " THEN 1 ELSE 0 END) FROM " + options + " WHERE " + where + " GROUP BY 1",
                    params)) {
    if (!row.at(0)) continue;
    auto& c = out[*row[0]];
    c.options = number(row, 1);
    c.paid = number(row, 2);
    c.unlinkedPaid = number(row, 3);
  }
  // Options are numbered within each group by position, then by creation time, and the outer query
  // keeps numbers 1 to 4. One query thus serves all the groups, where a plain LIMIT would cap the
  // whole result.
  for (const auto& row :
       r.tx().query("SELECT g, n, p FROM (SELECT " + text(opt::modifier_group_id) + " AS g, " +
                        text(opt::name_en) + " AS n, CASE WHEN " + paid +
                        " THEN 1 ELSE 0 END AS p, ROW_NUMBER() OVER (PARTITION BY " +
                        text(opt::modifier_group_id) + " ORDER BY " + sortKey +
                        ", o.created_at) AS rn FROM " + options + " WHERE " + where +
                        ") t WHERE rn <= 4 ORDER BY g, rn",
                    params))
    if (row.at(0))
      out[*row[0]].firstNames.emplace_back(row.at(1) ? *row[1] : "", number(row, 2) == 1);
  return out;
}

std::map<std::string, GroupUsage> readGroupUsage(api::Records& r,
                                                 const std::vector<std::string>& ids) {
  // Only groups with at least one attachment not marked inactive get an entry; the others are
  // absent, not zero.
  std::map<std::string, GroupUsage> out;
  if (ids.empty()) return out;
  const auto e = r.tx().engine();
  auto text = [&](const char* alias, const char* f) {
    return api::dialect::fieldTextOf(e, alias, f);
  };
  // Through the group index (SQLite's planner would otherwise take another).
  const std::string from =
      e == api::Engine::Sqlite
          ? "modifier_assignments a INDEXED BY ix_modifier_assignments_modifier_group_id"
          : "modifier_assignments a";
  const std::string where = text("a", asg::modifier_group_id) + " IN (" + placeholders(ids.size()) +
                            ") AND " + api::dialect::textOrEmpty(e, "a", asg::parent_type) +
                            " = 'sales_sku' AND " +
                            api::dialect::boolIsNot(e, "a", asg::active, false);
  json params = json(ids);
  for (const auto& row :
       r.tx().query("SELECT " + text("a", asg::modifier_group_id) + ", COUNT(*) FROM " + from +
                        " WHERE " + where + " GROUP BY 1",
                    params))
    if (row.at(0)) out[*row[0]].skus = number(row, 1);
  // The first three SKUs of each group: the label each attachment copied.
  for (const auto& [g, u] : out) {
    // The key is already in the map, so this lookup inserts nothing and the loop over the same map
    // is not disturbed.
    auto& names = out[g].firstNames;
    // This runs one small query per group in use, each stopping at three rows.
    for (const auto& a : r.selectByIndex(kAssignments, asg::modifier_group_id,
                                         {.where = {{asg::modifier_group_id, g},
                                                    {asg::parent_type, "sales_sku"},
                                                    {"$not", {{asg::active, false}}}},
                                         .sort = "created_at",
                                         .limit = 3}))
      names.push_back(textField(a, asg::parent_label));
  }
  return out;
}

// Returns the SKU's attachments in display order, inactive ones included, each paired with its
// group.
std::vector<AttachedGroup> readSkuAttachments(api::Records& r, const std::string& skuId) {
  auto rows =
      r.select(kAssignments, {.where = {{asg::parent_id, skuId}, {asg::parent_type, "sales_sku"}},
                              .sort = "created_at",
                              .limit = 0});
  auto order = [](const json& a) {
    // A missing or non-numeric position sorts as 0.
    const json o = a.value(asg::display_order, json(0));
    return o.is_number() ? o.get<double>() : 0.0;
  };
  // The sort must be stable: rows arrive by creation time, and equal positions keep that order. A
  // at 1, B at 0 and C at 1, created in that order, come out as B, A, C.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const json& a, const json& b) { return order(a) < order(b); });
  std::vector<std::string> groupIds;
  for (const auto& a : rows) groupIds.push_back(textField(a, asg::modifier_group_id));
  std::map<std::string, json> groups;
  if (!groupIds.empty())
    for (auto& g : r.select(kGroups, {.where = {{field::id, {{"$in", groupIds}}}}, .limit = 0})) {
      std::string gid = textField(g, field::id);
      groups.emplace(std::move(gid), std::move(g));
    }
  std::vector<AttachedGroup> out;
  for (auto& a : rows) {
    auto it = groups.find(textField(a, asg::modifier_group_id));
    // A group that no longer exists is passed on as null, so check before reading its fields. The
    // group is copied, not moved, because two attachments may point to the same one.
    out.push_back({std::move(a), it == groups.end() ? json(nullptr) : it->second});
  }
  return out;
}

// A null `skuIds` counts for every SKU in one SQL statement; a list counts for those SKUs through
// index lookups. Both branches apply the same rules (parent type, not inactive, group exists), so
// a change to one belongs in the other too.
std::map<std::string, SkuModifierCounts> readSkuModifierCounts(
    api::Records& r, const std::vector<std::string>* skuIds) {
  const auto e = r.tx().engine();
  auto text = [&](const char* alias, const char* f) {
    return api::dialect::fieldTextOf(e, alias, f);
  };
  if (skuIds) {
    // A page of SKUs: their attachments by the SKU index, their groups and
    // the groups' option counts by key.
    std::map<std::string, SkuModifierCounts> out;
    if (skuIds->empty()) return out;
    // Only the parent id is filtered here; parent type and the active flag are tested in the loop
    // below.
    const auto rows =
        r.selectByIndex(kAssignments, asg::parent_id,
                        {.where = {{asg::parent_id, {{"$in", *skuIds}}}}, .limit = 0});
    std::set<std::string> groupIds;
    for (const auto& a : rows) groupIds.insert(textField(a, asg::modifier_group_id));
    // Ids of groups that were really found. It does the work of the inner join in the SQL branch,
    // dropping attachments whose group is gone.
    std::set<std::string> existing;
    if (!groupIds.empty())
      for (const auto& g : r.select(
               kGroups,
               {.where = {{field::id,
                           {{"$in", std::vector<std::string>(groupIds.begin(), groupIds.end())}}}},
               .limit = 0}))
        existing.insert(textField(g, field::id));
    const auto counts = readGroupOptionCounts(r, {existing.begin(), existing.end()});
    for (const auto& a : rows) {
      const std::string g = textField(a, asg::modifier_group_id);
      if (textField(a, asg::parent_type) != "sales_sku" ||
          a.value(asg::active, json(true)) == json(false) || !existing.count(g))
        continue;
      auto& c = out[textField(a, asg::parent_id)];
      ++c.groups;
      // A group without options has no counts, yet it was already added to the SKU's groups. Two
      // groups with 3 and 2 paid options, one of them unlinked, give groups 2, paid 5 and
      // unlinkedPaid 1.
      if (auto it = counts.find(g); it != counts.end()) {
        c.paid += it->second.paid;
        c.unlinkedPaid += it->second.unlinkedPaid;
      }
    }
    return out;
  }
  json params = json::array();
  std::string filter;
  // Options are summed per group in the subquery before the join; joined row by row, a group with
  // four options would count as four attachments. The left join and COALESCE keep groups without
  // options, with zeros.
  const std::string sql =
      "SELECT " + text("a", asg::parent_id) +
      ", COUNT(*), COALESCE(SUM(oc.paid), 0), COALESCE(SUM(oc.unlinked), 0) FROM "
      "modifier_assignments a JOIN modifier_groups g ON g.id = " +
      text("a", asg::modifier_group_id) + " LEFT JOIN (SELECT " +
      text("o", opt::modifier_group_id) + " AS gid, SUM(CASE WHEN " +
      api::dialect::textOrEmpty(e, "o", opt::option_type) +
      " = 'paid_addon' THEN 1 ELSE 0 END) AS paid, SUM(CASE WHEN " +
      api::dialect::textOrEmpty(e, "o", opt::option_type) + " = 'paid_addon' AND " +
      api::dialect::textOrEmpty(e, "o", opt::linked_sales_sku_id) +
      " = '' THEN 1 ELSE 0 END) AS unlinked FROM modifier_options o GROUP BY 1) oc ON oc.gid = "
      "g.id WHERE " +
      text("a", asg::parent_type) + " = 'sales_sku' AND " +
      api::dialect::boolIsNot(e, "a", asg::active, false) + filter + " GROUP BY 1";
  std::map<std::string, SkuModifierCounts> out;
  for (const auto& row : r.tx().query(sql, params))
    if (row.at(0)) out[*row[0]] = {number(row, 1), number(row, 2), number(row, 3)};
  return out;
}

// Sorted by name regardless of case and cut off at 500 rows.
std::vector<json> readPaidModifierSkus(api::Records& r) {
  return r.select("sales_sku", {.where = {{sku::sku_type, "modifier_paid"}},
                                .sort = "name_en",
                                .limit = 500,
                                .sortIgnoringCase = true});
}

// Compares the built-in extraction groups with what is stored and reports what is to be created or
// updated. With `commit` the same pass also writes groups, options and attachments, in that order,
// because each step needs the ids of the one before. Without it nothing is written, the catalog
// version included.
json extractModifiersFromCatalog(api::Records& r, bool commit) {
  if (commit) bumpCatalogVersion(r);
  const auto& wanted = extractionGroups();
  // The add-on SKUs by lower-cased English name (the earliest created wins).
  std::map<std::string, json> addons;
  for (auto& s :
       r.select("sales_sku",
                {.where = {{sku::sku_type, "modifier_paid"}}, .sort = "-created_at", .limit = 0})) {
    std::string key = asciiLower(trimmedField(s, sku::name_en));
    // Rows arrive newest first and each one overwrites the last under its name, so the oldest is
    // left at the end.
    addons[key] = std::move(s);
  }
  // Every counter starts at 0 here because `add` reads the old value as an integer and would throw
  // on a missing key.
  json summary = {{"groups_to_create", 0},       {"groups_to_update", 0},
                  {"options_to_create", 0},      {"options_to_update", 0},
                  {"assignments_to_create", 0},  {"assignments_existing", 0},
                  {"options_unresolved_link", 0}};
  auto add = [&](const char* k) { summary[k] = summary[k].get<int64_t>() + 1; };
  json planGroups = json::array(), planOptions = json::array(), sample = json::array();
  std::map<std::string, json> groups;  // by code, as stored (or written)
  int64_t createdGroups = 0, createdOptions = 0, createdAssignments = 0;
  for (const auto& g : wanted) {
    const std::string code(g.group_code);
    auto found = r.select(kGroups, {.where = {{grp::group_code, code}}, .limit = 1});
    const bool exists = !found.empty();
    add(exists ? "groups_to_update" : "groups_to_create");
    planGroups.push_back(
        {{"group_code", code}, {"name_en", g.name_en}, {"action", exists ? "update" : "create"}});
    // These fields are overwritten on an existing group too, which also makes it active again.
    // Code and position are added only on insert, so a stored group keeps its own position.
    json payload = {{grp::name_en, g.name_en},
                    {grp::selection_type, g.selection_type},
                    {grp::default_min_selections, g.min},
                    {grp::default_max_selections, g.max},
                    {grp::category, g.category},
                    {grp::active, true}};
    json group = exists ? found.front() : json{{field::id, ""}, {grp::group_code, code}};
    if (commit) {
      if (exists) {
        group = r.update(kGroups, textField(group, field::id), payload);
      } else {
        payload[grp::group_code] = code;
        payload[grp::display_order] = 0;
        group = r.insert(kGroups, payload);
        ++createdGroups;
      }
    }
    // Stays empty for a group that was not there before, so all its options count as new.
    std::map<std::string, json> stored;
    if (exists)
      for (auto& o : r.select(
               kOptions,
               {.where = {{opt::modifier_group_id, textField(group, field::id)}}, .limit = 0})) {
        std::string c = textField(o, opt::option_code);
        stored.emplace(std::move(c), std::move(o));
      }
    long long position = 0;
    for (const auto& o : g.options) {
      const std::string ocode(o.option_code);
      const bool optionExists = stored.count(ocode) > 0;
      add(optionExists ? "options_to_update" : "options_to_create");
      // Add-ons are found by English name regardless of case; a free option never gets a link.
      const auto link = o.paid ? addons.find(asciiLower(std::string(o.name_en))) : addons.end();
      const bool resolved = o.paid && link != addons.end();
      if (o.paid && !resolved) add("options_unresolved_link");
      planOptions.push_back(
          {{"group_code", code},
           {"name_en", o.name_en},
           {"option_type", o.paid ? "paid_addon" : "free_choice"},
           {"linked_to_addon",
            resolved ? json(textField(link->second, sku::sales_sku_code)) : json(nullptr)},
           {"link_resolved", !o.paid || resolved}});
      if (!commit) {
        ++position;
        continue;
      }
      // An existing option gets all these values, so its position follows the built-in list, and a
      // free or unresolved one ends up with an empty link.
      json values = {{opt::name_en, o.name_en},
                     {opt::option_type, o.paid ? "paid_addon" : "free_choice"},
                     {opt::linked_sales_sku_id, resolved ? textField(link->second, field::id) : ""},
                     {opt::linked_sales_sku_code,
                      resolved ? textField(link->second, sku::sales_sku_code) : ""},
                     {opt::display_order, position++}};
      if (optionExists) {
        r.update(kOptions, textField(stored[ocode], field::id), values);
      } else {
        // Set on insert only, so a stored option keeps its Arabic name, default choice and active
        // flag.
        values[opt::modifier_group_id] = textField(group, field::id);
        values[opt::modifier_group_code] = code;
        values[opt::option_code] = ocode;
        values[opt::name_ar] = "";
        values[opt::default_selected] = false;
        values[opt::active] = true;
        r.insert(kOptions, values);
        ++createdOptions;
      }
    }
    // Kept by code for the attachment step, which copies from the group as written.
    groups[code] = std::move(group);
  }
  // Attachments: active SKUs other than combos and modifier SKUs, by
  // category, read in SQL by the category words.
  const auto e = r.tx().engine();
  const std::string category = "lower(" + api::dialect::textOrEmpty(e, "", sku::category) + ")";
  // The SQL only narrows the rows; extractionGroupsFor makes the actual choice. A category word
  // added there must be added here as well, or its SKUs are not read.
  auto skus = r.tx().query("SELECT id, " + api::dialect::docSelect(e) + " FROM sales_sku WHERE " +
                           api::dialect::boolIsNot(e, "", sku::active, false) + " AND " +
                           api::dialect::textOrEmpty(e, "", sku::sku_type) +
                           " NOT IN ('combo_bundle', 'modifier_paid', 'modifier_free') AND (" +
                           category + " LIKE '%espresso%' OR " + category + " LIKE '%tea%' OR " +
                           category + " LIKE '%cold%') ORDER BY created_at");
  for (const auto& row : skus) {
    if (!row.at(0) || !row.at(1)) continue;
    json s = json::parse(*row[1]);
    // The id comes from the column, so `s` carries it whatever the document holds.
    s[field::id] = *row[0];
    const auto codes = extractionGroupsFor(s);
    if (codes.empty()) continue;
    // Codes of the groups attached and not inactive. They are skipped below, so a repeated run
    // does not attach them twice.
    std::set<std::string> attached;
    for (const auto& a : r.select(
             kAssignments,
             {.where = {{asg::parent_id, *row[0]}, {asg::parent_type, "sales_sku"}}, .limit = 0}))
      if (a.value(asg::active, json(true)) != json(false))
        attached.insert(textField(a, asg::modifier_group_code));
    // New attachments are numbered from the count of attached codes: with two attached, the next
    // ones get 2 and 3.
    long long next = static_cast<long long>(attached.size());
    for (const auto& code : codes) {
      if (attached.count(code)) {
        add("assignments_existing");
        continue;
      }
      add("assignments_to_create");
      // The sample stops at 50 entries, while the summary counts every attachment.
      if (sample.size() < 50)
        sample.push_back({{"sku_label", textField(s, sku::name_en)},
                          {"sku_category", textField(s, sku::category)},
                          {"group_code", code}});
      if (commit) {
        // Each code must be one of the extraction groups handled above; for any other, this lookup
        // would insert a null group.
        r.insert(kAssignments, attachmentPayload(s, groups[code], next++));
        ++createdAssignments;
      }
    }
  }
  // The created_ figures appear only after a commit, so a preview's summary lacks these keys.
  if (commit) {
    summary["created_groups"] = createdGroups;
    summary["created_options"] = createdOptions;
    summary["created_assignments"] = createdAssignments;
  }
  return {
      {"ok", true},
      {"summary", summary},
      {"plan", {{"groups", planGroups}, {"options", planOptions}, {"assignments_sample", sample}}}};
}

}  // namespace harvella::catalog
