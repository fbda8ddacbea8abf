#include "pages/master/items_view.h"

#include <algorithm>
#include <map>
#include <set>

#include "components/items/items.h"
#include "lib/item_form.h"
#include "lib/pack_units.h"
#include "lib/text.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

const char* sourceTone(const std::string& s) {
  if (s == "Store") return "blue";
  if (s == "Both") return "purple";
  if (s == "Central Kitchen") return "amber";
  return "";
}

}  // namespace

std::string itemFiltersQuery(const ItemFilters& f) {
  std::string q;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    q += (q.empty() ? "" : "&") + std::string(k) + "=" + urlEncode(v);
  };
  add("q", f.q);
  add("source", f.source);
  add("category", f.category);
  add("pack", f.pack);
  add("sku", f.sku);
  if (f.sort != "item_code") add("sort", f.sort);
  if (f.desc) add("dir", "desc");
  return q;
}

json itemsListView(const std::vector<json>& items, const std::vector<json>& skus,
                   const ItemFilters& f, bool canEdit) {
  std::map<std::string, std::vector<std::string>> skusByItem;
  for (const auto& s : skus) {
    const std::string item = textField(s, "linked_item_id");
    if (!item.empty()) skusByItem[item].push_back(textField(s, "sales_sku_code"));
  }
  std::set<std::string> categories;
  int linked = 0;
  for (const auto& it : items) {
    if (!textField(it, "category").empty()) categories.insert(textField(it, "category"));
    if (skusByItem.count(textField(it, "id"))) ++linked;
  }

  const std::string needle = asciiLower(trim(f.q));
  const std::string needleRaw = trim(f.q);
  std::vector<const json*> shown;
  for (const auto& it : items) {
    if (!needle.empty()) {
      const bool hit = asciiLower(textField(it, "name_en")).find(needle) != std::string::npos ||
                       asciiLower(textField(it, "item_code")).find(needle) != std::string::npos ||
                       textField(it, "name_ar").find(needleRaw) != std::string::npos;
      if (!hit) continue;
    }
    if (!f.source.empty() && textField(it, "source_type") != f.source) continue;
    if (!f.category.empty() && textField(it, "category") != f.category) continue;
    if (f.pack == "packed" && !isPacked(it)) continue;
    if (f.pack == "loose" && isPacked(it)) continue;
    const bool hasSku = skusByItem.count(textField(it, "id")) > 0;
    if (f.sku == "linked" && !hasSku) continue;
    if (f.sku == "unlinked" && hasSku) continue;
    shown.push_back(&it);
  }
  const std::string sortKey =
      f.sort == "name_en" || f.sort == "category" ? f.sort : std::string("item_code");
  std::stable_sort(shown.begin(), shown.end(), [&](const json* a, const json* b) {
    const std::string x = asciiLower(textField(*a, sortKey.c_str())),
                      y = asciiLower(textField(*b, sortKey.c_str()));
    return f.desc ? y < x : x < y;
  });

  // A table of thousands of rows helps nobody and costs the page its speed:
  // show the first kMaxRows and say how to narrow the list.
  constexpr size_t kMaxRows = 300;
  json rows = json::array();
  for (const json* p : shown) {
    if (rows.size() >= kMaxRows) break;
    const json& it = *p;
    const std::string id = textField(it, "id");
    json row = {{"id", id},
                {"code", textField(it, "item_code")},
                {"inactive", it.contains("active") && it["active"] == false},
                {"name_en", textField(it, "name_en")},
                {"name_ar", textField(it, "name_ar")},
                {"category", textField(it, "category")},
                {"subcategory", textField(it, "subcategory")},
                {"source", textField(it, "source_type")},
                {"source_tone", sourceTone(textField(it, "source_type"))},
                {"unit", textField(it, "unit")},
                {"can_edit", canEdit}};
    row["pack"] = packRuleChipView(it);
    auto sk = skusByItem.find(id);
    if (sk != skusByItem.end()) {
      if (sk->second.size() == 1) {
        row["sku_one"] = sk->second.front();
      } else {
        std::string all;
        for (const auto& c : sk->second) all += (all.empty() ? "" : ", ") + c;
        row["sku_many"] = std::to_string(sk->second.size()) + " SKUs";
        row["sku_title"] = all;
      }
    }
    if (it.contains("odoo_product_id") && it["odoo_product_id"].is_number())
      row["odoo"] = "#" + it["odoo_product_id"].dump();
    rows.push_back(row);
  }

  auto header = [&](const char* key, const char* label) {
    ItemFilters next = f;
    next.sort = key;
    next.desc = f.sort == key ? !f.desc : false;
    return json{{"label", label},
                {"href", "/master/items?" + itemFiltersQuery(next)},
                {"active", f.sort == key},
                {"desc", f.sort == key && f.desc}};
  };
  json categoryOptions = json::array();
  for (const auto& c : categories)
    categoryOptions.push_back({{"value", c}, {"selected", c == f.category}});
  auto options = [&](std::vector<std::pair<std::string, std::string>> list,
                     const std::string& cur) {
    json out = json::array();
    for (auto& [v, l] : list) out.push_back({{"value", v}, {"label", l}, {"selected", v == cur}});
    return out;
  };
  const size_t n = items.size();
  return {
      {"subtitle", "Inventory layer · " + std::to_string(n) + " item" + (n == 1 ? "" : "s") +
                       " · " + std::to_string(linked) + " linked to a Sales SKU"},
      {"q", f.q},
      {"source_options", options({{"", "All sources"},
                                  {"Store", "Store"},
                                  {"Central Kitchen", "Central Kitchen"},
                                  {"Both", "Both"}},
                                 f.source)},
      {"category_options", categoryOptions},
      {"category_all_selected", f.category.empty()},
      {"pack_options",
       options({{"", "Pack: any"}, {"packed", "Packed"}, {"loose", "Loose"}}, f.pack)},
      {"sku_options",
       options(
           {{"", "SKU link: any"}, {"linked", "Linked to a SKU"}, {"unlinked", "Not linked yet"}},
           f.sku)},
      {"columns_before", {header("item_code", "Code"), header("name_en", "Name (EN)")}},
      {"columns_after", {header("category", "Category")}},
      {"rows", rows},
      {"empty", rows.empty()},
      {"truncated", shown.size() > rows.size()},
      {"shown_note", "Showing the first " + std::to_string(rows.size()) + " of " +
                         std::to_string(shown.size()) +
                         " items — use the search or filters to narrow the list."},
      {"catalog_empty", items.empty()},
      {"can_edit", canEdit},
      {"query", itemFiltersQuery(f)},
      // The chosen sort, carried by the filter form so that filtering keeps it.
      {"sort_param", f.sort != "item_code" ? f.sort : std::string()},
      {"desc", f.desc},
  };
}

}  // namespace harvella::web
