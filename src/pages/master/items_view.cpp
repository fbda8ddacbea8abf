/*
 * Translates the item filters in two directions, into a query string for links and into a database
 * query, and turns the records that come back into the JSON of the list. The sort headers and the
 * pager build their links with the same query string function, so sorting and paging keep the
 * filters. itemsListView consumes the data it is given: texts are moved out of the records, which
 * makes the order of its steps matter.
 */
#include "pages/master/items_view.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "components/common/components.h"
#include "components/items/items.h"
#include "components/reports/report_views.h"
#include "lib/items/item_form.h"
#include "lib/items/pack_units.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// An unlisted source gets an empty tone and still shows its text.
const char* sourceTone(const std::string& s) {
  if (s == "Store") return "blue";
  if (s == "Both") return "purple";
  if (s == "Central Kitchen") return "amber";
  return "";
}

}  // namespace

// Defaults are left out: q "milk", source "Store" and descending order by code give
// q=milk&source=Store&dir=desc. The page is not written either, so links to a new sort order carry
// no page.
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

api::ListQuery itemsQuery(const ItemFilters& f) {
  api::ListQuery q;
  q.where = json::object();
  if (!f.source.empty()) q.where["source_type"] = f.source;
  if (!f.category.empty()) q.where["category"] = f.category;
  // Packed: the flag, a positive pack size and a pack unit in either language.
  const json packed = {
      {"is_packed", true},
      {"pieces_per_pack", {{"$gt", 0}}},
      {"$or", json::array({{{"pack_unit", {{"$gt", ""}}}}, {{"pack_unit_ar", {{"$gt", ""}}}}})}};
  if (f.pack == "packed") q.where.update(packed);
  // Loose negates the same condition that packed merges in, so the two choices can't drift apart.
  // An item flagged as packed with 0 pieces per pack fails that condition and is not listed as
  // packed.
  if (f.pack == "loose") q.where["$not"] = packed;
  // The last value says whether a link must exist or must be absent. Any other word adds no
  // condition.
  if (f.sku == "linked" || f.sku == "unlinked")
    q.linked.push_back({"sales_sku", "linked_item_id", f.sku == "linked"});
  q.search = {{"item_code", "name_en", "name_ar"}, trim(f.q)};
  // Only these column names can reach the sort, whatever the address says: sort=category with
  // dir=desc gives "-category", and sort=unit sorts by item_code.
  const std::string key =
      f.sort == "name_en" || f.sort == "category" ? f.sort : std::string("item_code");
  q.sort = (f.desc ? "-" : "") + key;
  q.sortIgnoringCase = true;
  q.limit = kItemsPageSize;
  // Pages count from 1, so page 3 skips two full pages; a page below 1 is read as the first.
  q.offset = (std::max<int64_t>(f.page, 1) - 1) * kItemsPageSize;
  return q;
}

json itemsListView(ItemsPageData data, const ItemFilters& f, bool canEdit, const json& user) {
  // Groups the SKU codes by item once, so that each row needs a single lookup. SKUs without an
  // item id are skipped.
  std::map<std::string, std::vector<std::string>> skusByItem;
  for (const auto& s : data.skus) {
    const std::string item = textField(s, "linked_item_id");
    if (!item.empty()) skusByItem[item].push_back(textField(s, "sales_sku_code"));
  }

  // The rows are built in place and take their texts from the records, which
  // are not used again: a braced list would copy every value twice.
  json rows = json::array();
  rows.get_ref<json::array_t&>().reserve(data.page.rows.size());
  for (json& it : data.page.rows) {
    json row = json::object();
    auto& o = row.get_ref<json::object_t&>();
    // Made while the record is still whole, before the takeTextField calls below remove texts from
    // it.
    o.emplace("pack", packRuleChipView(it));
    // Only an explicit false marks the item inactive; a missing or null flag does not.
    o.emplace("inactive", it.contains("active") && it["active"] == false);
    o.emplace("can_edit", canEdit);
    if (it.contains("odoo_product_id") && it["odoo_product_id"].is_number())
      o.emplace("odoo", "#" + it["odoo_product_id"].dump());
    // The id is held in a local because it is needed for the SKU lookup and the ledger link before
    // it is moved into the row.
    std::string id = takeTextField(it, "id");
    auto sk = skusByItem.find(id);
    if (sk != skusByItem.end()) {
      // One SKU shows its code. With more, the cell shows the count and the title lists the codes,
      // so A1 and B2 give "2 SKUs" and "A1, B2".
      if (sk->second.size() == 1) {
        o.emplace("sku_one", sk->second.front());
      } else {
        std::string all;
        for (const auto& c : sk->second) all += (all.empty() ? "" : ", ") + c;
        o.emplace("sku_many", std::to_string(sk->second.size()) + " SKUs");
        o.emplace("sku_title", std::move(all));
      }
    }
    std::string source = takeTextField(it, "source_type");
    // The tone is chosen before the next line moves the source text away.
    o.emplace("source_tone", sourceTone(source));
    o.emplace("source", std::move(source));
    o.emplace("ledger_link", std::move(itemLedgerLink(user, id)["ledger_link"]));
    o.emplace("id", std::move(id));
    o.emplace("code", takeTextField(it, "item_code"));
    o.emplace("name_en", takeTextField(it, "name_en"));
    o.emplace("name_ar", takeTextField(it, "name_ar"));
    o.emplace("category", takeTextField(it, "category"));
    o.emplace("subcategory", takeTextField(it, "subcategory"));
    o.emplace("unit", takeTextField(it, "unit"));
    rows.get_ref<json::array_t&>().push_back(std::move(row));
  }

  // A click on the active column flips its direction, and any other column starts ascending. While
  // the list is sorted by category ascending, the Category link carries sort=category&dir=desc and
  // the Code link carries neither.
  auto header = [&](const char* key, const char* label) {
    ItemFilters next = f;
    next.sort = key;
    next.desc = f.sort == key ? !f.desc : false;
    return json{{"label", label},          {"sortable", true},
                {"target", "#items-list"}, {"href", "/master/items?" + itemFiltersQuery(next)},
                {"active", f.sort == key}, {"desc", f.sort == key && f.desc}};
  };
  json categoryOptions = json::array();
  for (const auto& c : data.categories)
    categoryOptions.push_back({{"value", c}, {"selected", c == f.category}});
  auto options = [&](std::vector<std::pair<std::string, std::string>> list,
                     const std::string& cur) {
    json out = json::array();
    for (auto& [v, l] : list) out.push_back({{"value", v}, {"label", l}, {"selected", v == cur}});
    return out;
  };
  const int64_t n = data.catalogSize;
  // True also when the filters match nothing or the page lies past the end. catalog_empty is the
  // separate case of no items at all, since its count ignores the filters.
  const bool empty = rows.empty();
  json view = {
      {"subtitle", "Inventory layer · " + std::to_string(n) + " item" + (n == 1 ? "" : "s") +
                       " · " + std::to_string(data.linkedCount) + " linked to a Sales SKU"},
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
      {"columns",
       {header("item_code", "Code"),
        header("name_en", "Name (EN)"),
        {{"label", "Name (AR)"}},
        header("category", "Category"),
        {{"label", "Subcategory"}},
        {{"label", "Source"}},
        {{"label", "Unit"}},
        {{"label", "Pack"}},
        {{"label", "Sales SKU"}},
        {{"label", "Odoo"}}}},
      {"empty", empty},
      {"pager", pager("/master/items", itemFiltersQuery(f), f.page, kItemsPageSize, data.page.total,
                      "#items-list")["pager"]},
      {"catalog_empty", data.catalogSize == 0},
      {"first_item", canEdit ? actionButton({.label = "Add the first item",
                                             .primary = true,
                                             .dialog = "/master/items/new"})
                             : json(false)},
      {"can_edit", canEdit},
      {"query", itemFiltersQuery(f)},
      // The chosen sort, carried by the filter form so that filtering keeps it.
      {"sort_param", f.sort != "item_code" ? f.sort : std::string()},
      {"desc", f.desc},
  };
  view["rows"] = std::move(rows);  // an initializer list would copy every row
  return view;
}

}  // namespace harvella::web
