/*
 * Stores a combo as three linked parts: its SKU, a definition naming the components and choices,
 * and membership rows that let a definition be found from any SKU it names. saveCombo checks the
 * form, then the SKUs it refers to, and writes the parts in that order, since each needs the id of
 * the one before. The page read joins SKUs, definitions and prices in memory from one query each.
 * The conversion of older combos plans every combo it read before writing, then builds the same
 * three parts through the same helpers.
 */
#include "services/combo_store.h"

#include <set>

#include "api/dialect.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"
#include "services/catalog_store.h"
#include "services/catalog_version.h"

namespace harvella::catalog {

using nlohmann::json;
namespace sku = field::sales_sku;
namespace def = field::combo_definitions;

namespace {

constexpr const char* kSkus = "sales_sku";
constexpr const char* kDefinitions = "combo_definitions";

// Ids with no SKU are simply absent from the map, which is how later checks can tell that a
// reference is broken.
std::map<std::string, json> skusById(api::Records& r, const std::vector<std::string>& ids) {
  std::map<std::string, json> out;
  if (ids.empty()) return out;
  for (auto& s : r.select(kSkus, {.where = {{field::id, {{"$in", ids}}}}, .limit = 0})) {
    // The id is copied out before the row is moved into the map.
    std::string id = textField(s, field::id);
    out.emplace(std::move(id), std::move(s));
  }
  return out;
}

// Collects each SKU id once, from components, group choices and group defaults. Components A and A
// with a group allowing B, and B as its default, give A and B. Rows whose component is blank are
// skipped.
std::vector<std::string> namedSkus(const ComboForm& f) {
  std::set<std::string> ids;
  for (const auto& c : f.components)
    if (!trim(c.sku_id).empty()) ids.insert(trim(c.sku_id));
  for (const auto& g : f.groups) {
    ids.insert(g.allowed.begin(), g.allowed.end());
    if (!g.default_sku_id.empty()) ids.insert(g.default_sku_id);
  }
  return {ids.begin(), ids.end()};
}

// The caller supplies the text because a combo's code and a plain SKU's code are worded
// differently; either way the error lands under `sales_sku_code`.
json insertSku(api::Records& r, json payload, const char* message) {
  try {
    return r.insert(kSkus, std::move(payload));
  } catch (const api::StorageError& e) {
    if (e.code() != api::kUniqueViolation) throw;
    throw UserError(message, {{"sales_sku_code", message}});
  }
}

}  // namespace

json comboDefinitionOf(api::Records& r, const std::string& skuId) {
  auto rows = r.select(kDefinitions,
                       {.where = {{def::sales_sku_id, skuId}}, .sort = "created_at", .limit = 1});
  return rows.empty() ? json(nullptr) : std::move(rows.front());
}

// Replaces the whole set instead of comparing old and new. If a definition changes from A and B to
// B and C, both old rows go and B and C are written, so nothing stale is left for
// comboDefinitionsNaming. The definition passed must be the stored row, because its id keys the
// rows.
void writeComboMembers(api::Records& r, const json& definition) {
  api::Tx& tx = r.tx();
  const std::string id = textField(definition, field::id);
  tx.execute("DELETE FROM combo_members WHERE definition_id = ?", {id});
  for (const auto& [member, role] : comboMembers(definition))
    tx.execute(
        "INSERT INTO combo_members (definition_id, combo_sku_id, member_sku_id, role) VALUES (?, "
        "?, ?, ?)",
        {id, textField(definition, def::sales_sku_id), member, role});
}

std::vector<json> comboDefinitionsNaming(api::Records& r, const std::string& skuId) {
  std::set<std::string> ids;
  for (const auto& row : r.tx().query(
           "SELECT DISTINCT definition_id FROM combo_members WHERE member_sku_id = ?", {skuId}))
    if (row.at(0)) ids.insert(*row[0]);
  // A definition also belongs to the SKU it defines, so those are read directly and not through
  // the membership rows.
  std::vector<json> out =
      r.select(kDefinitions, {.where = {{def::sales_sku_id, skuId}}, .limit = 0});
  // Definitions already read are dropped from the ids, so none is returned twice: with ids d1 and
  // d2 and d1 already in hand, only d2 is fetched.
  for (const auto& d : out) ids.erase(textField(d, field::id));
  if (!ids.empty()) {
    auto more = r.select(
        kDefinitions,
        {.where = {{field::id, {{"$in", std::vector<std::string>(ids.begin(), ids.end())}}}},
         .limit = 0});
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

ComboSave saveCombo(api::Records& r, const ComboForm& form, const std::string& id,
                    const std::string& expectedUpdatedAt) {
  bumpCatalogVersion(r);
  json stored = nullptr;
  if (!id.empty()) {
    auto s = r.getForUpdate(kSkus, id);
    // The type check keeps the id of an ordinary SKU from being overwritten with a combo's
    // payload.
    if (!s || effectiveSkuType(*s) != "combo_bundle")
      throw NotFoundError("This combo no longer exists.");
    // An empty timestamp skips this comparison.
    if (!expectedUpdatedAt.empty() && textField(*s, field::updated_at) != expectedUpdatedAt)
      throw ConflictError(
          "Another administrator changed this combo since you opened it. Reload and try again.");
    stored = std::move(*s);
  }
  ComboForm f = form;
  // As in saveSku, an existing combo keeps its stored code; only a new one takes the form's,
  // normalised.
  f.sales_sku_code = stored.is_object() ? textField(stored, sku::sales_sku_code)
                                        : normaliseSkuCode(form.sales_sku_code);
  const bool taken = skuCodeTaken(r, f.sales_sku_code, id);
  // Checks that need only the form run first, so the SKUs are not read for a form that is already
  // refused.
  if (auto why = comboFormBlocker(f, taken)) throw UserError(*why, {{"form", *why}});
  const auto skus = skusById(r, namedSkus(f));
  // This second round needs the rows themselves, and gets the combo's own id along with them.
  if (auto why = comboReferenceBlocker(f, id, skus)) throw UserError(*why, {{"form", *why}});
  ComboSave out;
  out.created = !stored.is_object();
  out.sku = out.created ? insertSku(r, comboSkuPayload(f, true), "This code already exists.")
                        : r.update(kSkus, id, comboSkuPayload(f, false));
  // Built from the SKU row as just written, because a new combo has no id until its insert
  // returns.
  json payload = comboDefinitionPayload(f, out.sku, skus);
  // An edited combo that has no definition yet gets one inserted rather than failing.
  const json existing = out.created ? json(nullptr) : comboDefinitionOf(r, id);
  out.definition = existing.is_object()
                       ? r.update(kDefinitions, textField(existing, field::id), std::move(payload))
                       : r.insert(kDefinitions, std::move(payload));
  // Must come after the definition is written, since the rows carry its id.
  writeComboMembers(r, out.definition);
  return out;
}

ComboPage readComboPage(api::Records& r, const std::string& q, int64_t page) {
  // Pages count from 1 and anything lower is read as 1. Page 3 skips (3 - 1) * 50 = 100 rows.
  api::ListQuery lq{.where = {{sku::sku_type, "combo_bundle"}},
                    .sort = "-created_at",
                    .limit = kComboPageSize,
                    .offset = (std::max<int64_t>(page, 1) - 1) * kComboPageSize};
  if (!trim(q).empty())
    lq.search = {.fields = {sku::name_en, sku::sales_sku_code, sku::name_ar}, .text = trim(q)};
  api::Page p = r.page(kSkus, lq);
  ComboPage out;
  out.total = p.total;
  std::vector<std::string> ids;
  for (const auto& s : p.rows) ids.push_back(textField(s, field::id));
  std::map<std::string, json> defs;
  std::set<std::string> priced;
  if (!ids.empty()) {
    // The newest-first order matters: later rows overwrite earlier ones in the map, so the page
    // shows the same definition that comboDefinitionOf would pick.
    for (auto& d : r.select(
             kDefinitions,
             {.where = {{def::sales_sku_id, {{"$in", ids}}}}, .sort = "-created_at", .limit = 0})) {
      std::string key = textField(d, def::sales_sku_id);
      defs[key] = std::move(d);  // the earliest created is the last written
    }
    // A price row with `active` true, read through the SKU index.
    for (const auto& price :
         r.selectByIndex("channel_prices", field::channel_prices::sales_sku_id,
                         {.where = {{field::channel_prices::sales_sku_id, {{"$in", ids}}},
                                    {field::channel_prices::active, true}},
                         .limit = 0}))
      priced.insert(textField(price, field::channel_prices::sales_sku_id));
  }
  for (auto& s : p.rows) {
    // Copied before the SKU is moved into its card, because the price lookup in the same
    // expression still needs it.
    const std::string sid = textField(s, field::id);
    auto it = defs.find(sid);
    out.cards.push_back({std::move(s), it == defs.end() ? json(nullptr) : std::move(it->second),
                         priced.count(sid) > 0});
  }
  return out;
}

std::vector<json> comboCandidates(api::Records& r, const std::string& q,
                                  const std::string& exceptId, int64_t limit) {
  // Asks for "not false" rather than "true" so that a SKU without an active flag is meant to count
  // as active. The other two exclusions sit under `$and` because a JSON object can hold the key
  // `$not` only once.
  api::ListQuery lq{.where = {{"$not", {{sku::active, false}}},
                              {"$and", json::array({{{"$not", {{sku::sku_type, "combo_bundle"}}}},
                                                    {{"$not", {{field::id, exceptId}}}}})}},
                    .sort = "name_en",
                    .limit = limit,
                    .sortIgnoringCase = true};
  if (!trim(q).empty())
    lq.search = {.fields = {sku::name_en, sku::sales_sku_code, sku::name_ar}, .text = trim(q)};
  return r.select(kSkus, lq);
}

// ---- the older combos ----

int64_t legacyCombosToMigrate(api::Records& r) {
  const auto e = r.tx().engine();
  // The code is trimmed and capitalised, and a blank one leaves the combo out of the count. An
  // older code " fam1 " becomes FAM1 and counts as converted once a SKU has the code POS-CMB-FAM1.
  // Components are not looked at here.
  const std::string code =
      "upper(trim(" + api::dialect::textOrEmpty(e, "c", field::combos::combo_code) + "))";
  const auto rows = r.tx().query("SELECT COUNT(*) FROM combos c WHERE " + code +
                                 " <> '' AND NOT EXISTS (SELECT 1 FROM sales_sku s WHERE upper(" +
                                 api::dialect::fieldTextOf(e, "s", sku::sales_sku_code) +
                                 ") = 'POS-CMB-' || " + code + ")");
  return rows.empty() || !rows[0].at(0) ? 0 : std::stoll(*rows[0][0]);
}

json migrateLegacyCombos(api::Records& r, bool commit) {
  // A preview writes nothing, so it leaves the version alone and what was computed from the
  // catalog stays valid.
  if (commit) bumpCatalogVersion(r);
  // One run takes the newest 1000 at most, and `legacy_count` is the number read here, not the
  // size of the table.
  const auto combos = r.select("combos", {.sort = "-created_at", .limit = 1000});
  std::set<std::string> itemIds;
  for (const auto& c : combos)
    for (const auto& comp : c.value(field::combos::components, json::array()))
      if (comp.is_object() && !textField(comp, "item_id").empty())
        itemIds.insert(textField(comp, "item_id"));
  std::vector<std::string> ids(itemIds.begin(), itemIds.end());
  std::map<std::string, LegacyComponentSource> sources;
  if (!ids.empty()) {
    for (auto& it : r.select("items", {.where = {{field::id, {{"$in", ids}}}}, .limit = 0})) {
      std::string key = textField(it, field::id);
      sources[key].item = std::move(it);
    }
    for (auto& s : r.select(kSkus, {.where = {{sku::linked_item_id, {{"$in", ids}}}},
                                   .sort = "-created_at",
                                   .limit = 0})) {
      // Only an active SKU of the direct type can stand for an item; a missing active flag counts
      // as active.
      if (s.value(sku::active, json(true)) == json(false) || effectiveSkuType(s) != "simple_direct")
        continue;
      auto& src = sources[textField(s, sku::linked_item_id)];
      src.directSku = std::move(s);  // the earliest created wins
    }
  }
  json summary = {{"legacy_count", static_cast<int64_t>(combos.size())},
                  {"to_migrate", 0},
                  {"already_migrated", 0},
                  {"blocked", 0},
                  {"new_component_skus", 0}};
  json plan = json::array();
  // A set, because an item shared by several combos needs one new SKU: three combos lacking a SKU
  // for the same item add 1 to `new_component_skus`.
  std::set<std::string> toCreate;
  // Holds pointers into `combos`, so that vector must stay unchanged until the loop below is done.
  std::vector<std::pair<const json*, LegacyComboPlan>> migrating;
  for (const auto& c : combos) {
    const std::string target = legacyComboTargetCode(textField(c, field::combos::combo_code));
    // A combo that yields no target code is passed as not taken, without a lookup.
    LegacyComboPlan p = planLegacyCombo(c, !target.empty() && skuCodeTaken(r, target), sources);
    if (p.status == "to_migrate") {
      summary["to_migrate"] = summary["to_migrate"].get<int64_t>() + 1;
      for (const auto& cp : p.components)
        if (cp.will_create_sku) toCreate.insert(cp.item_id);
      migrating.emplace_back(&c, p);
    } else if (p.status == "already_migrated") {
      // Any status other than the two named is counted as blocked.
      summary["already_migrated"] = summary["already_migrated"].get<int64_t>() + 1;
    } else {
      summary["blocked"] = summary["blocked"].get<int64_t>() + 1;
    }
    plan.push_back(legacyPlanJson(p));
  }
  summary["new_component_skus"] = static_cast<int64_t>(toCreate.size());
  // The preview ends here, before the first write; the summary and plan are the same ones a commit
  // builds.
  if (!commit) return {{"ok", true}, {"summary", summary}, {"plan", plan}};

  int64_t created = 0;
  for (const auto& [combo, p] : migrating) {
    ComboForm f;
    f.sales_sku_code = p.target_sku_code;
    // A combo without an English name is given its code as the name.
    f.name_en = p.combo_name_en.empty() ? p.combo_code : p.combo_name_en;
    f.name_ar = p.combo_name_ar;
    f.active = combo->value(field::combos::active, json(true)) != json(false);
    std::map<std::string, json> componentSkus;
    for (const auto& cp : p.components) {
      auto& src = sources[cp.item_id];
      // The new SKU is kept in `sources`, so the next combo using this item finds it and does not
      // create another.
      if (!src.directSku.is_object()) {
        const std::string base =
            "POS-" + normaliseSkuCode(textField(src.item, field::items::item_code));
        std::string code = base;
        // If POS-X is taken, POS-X-2 is tried, then POS-X-3. The lookup runs in this transaction,
        // so it also sees codes inserted earlier in this loop.
        for (int n = 2; skuCodeTaken(r, code); ++n) code = base + "-" + std::to_string(n);
        src.directSku = insertSku(r, legacyComponentSkuPayload(src.item, code),
                                  "This SKU code already exists.");
      }
      const std::string sid = textField(src.directSku, field::id);
      // Collects the component rows in the form skusById gives saveCombo, since
      // comboDefinitionPayload expects them by id.
      componentSkus[sid] = src.directSku;
      f.components.push_back(
          {sid, std::to_string(legacyComponentQuantity(cp.quantity, src.directSku)), ""});
    }
    json skuPayload = comboSkuPayload(f, true);
    // Overrides the origin so that converted combos can be told from those made in the builder.
    skuPayload[sku::source] = "legacy_combo";
    const json comboSku = insertSku(r, std::move(skuPayload), "This code already exists.");
    json definition = r.insert(kDefinitions, comboDefinitionPayload(f, comboSku, componentSkus));
    writeComboMembers(r, definition);
    ++created;
  }
  // Present only after a commit. The plan returned with it still shows the statuses as they were
  // before the writes.
  summary["combo_skus_created"] = created;
  return {{"ok", true}, {"summary", summary}, {"plan", plan}};
}

}  // namespace harvella::catalog
