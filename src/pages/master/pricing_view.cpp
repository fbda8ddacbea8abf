/*
 * Shapes one page of the price book, already read and filtered, into JSON for the template. Every
 * link is built from the same filter query, so cards, chips, refresh and pager keep the user's
 * search. For each SKU the prices are sorted into channels, where a price without a branch is the
 * channel's default and one with a branch is an override. Only defaults count towards a SKU's
 * coverage, which decides its badge. Counts are taken from the page result, not worked out from
 * the visible rows.
 */
#include "pages/master/pricing_view.h"

#include "base/number_format.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/catalog/branch_menu.h"
#include "lib/catalog/sku_rules.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kPath = "/master/pricing";

// Avoids a bare question mark when no filter is set.
std::string withQuery(const std::string& query) {
  return query.empty() ? std::string(kPath) : std::string(kPath) + "?" + query;
}

// A missing price shows as a dash, not as 0.00, so it cannot be mistaken for a free item.
std::string priceText(const json& row) {
  const json p = row.value("price", json(nullptr));
  return p.is_number() ? formatFixed(p.get<double>(), 2) : std::string("—");
}

// A blank currency is shown as SAR; the stored row is not changed.
std::string currencyOf(const json& row) {
  const std::string c = trimmedField(row, "currency");
  return c.empty() ? std::string("SAR") : c;
}

// An empty text as null, so that its section stays closed.
json orNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

bool isOverride(const json& row) { return !textField(row, "branch_id").empty(); }

// A SKU without a type is labelled as simple_direct, and a type that is not known shows its raw
// code.
std::string typeLabel(const json& sku) {
  std::string t = textField(sku, "sku_type");
  if (t.empty()) t = "simple_direct";
  const auto* info = catalog::skuType(t);
  return info ? std::string(info->label) : t;
}

}  // namespace

// Page and focus are left out, because the caller adds the page where it wants one. Empty values
// and the status "all" are skipped, so a search for "tea" with status "none" gives
// "q=tea&status=none" and no filters give an empty text.
std::string pricingFiltersQuery(const catalog::PricingPageQuery& f) {
  std::string out;
  auto add = [&](const char* k, const std::string& v) {
    if (!v.empty()) out += (out.empty() ? "" : "&") + std::string(k) + "=" + urlEncode(v);
  };
  add("q", f.q);
  add("channel", f.channel);
  add("category", f.category);
  add("type", f.type);
  if (f.status != "all") add("status", f.status);
  return out;
}

// The label says where the price applies. An override without a branch name is labelled "Branch
// override", and its delete question then names just the channel, as it does for a default.
json pricingPriceRowView(const json& price, bool canEdit) {
  const std::string channel = textField(price, "channel_type");
  const std::string label(catalog::channelLabel(channel));
  const bool over = isOverride(price);
  const std::string branch = trimmedField(price, "branch_name");
  const std::string partner = trimmedField(price, "delivery_partner");
  return {{"id", textField(price, "id")},
          {"label", over ? (branch.empty() ? std::string("Branch override") : branch)
                         : std::string("Channel default")},
          {"override", over},
          {"price", priceText(price)},
          {"currency", currencyOf(price)},
          {"partner", partner.empty() ? json(nullptr) : json("via " + partner)},
          {"can_edit", canEdit},
          {"confirm", over && !branch.empty() ? "Delete " + label + " price for " + branch + "?"
                                              : "Delete " + label + " price?"}};
}

json pricingListView(const catalog::PricingPage& page, bool canEdit) {
  const auto& f = page.query;
  const auto& k = page.kpis;
  const std::string filters = pricingFiltersQuery(f);
  // A card or chip keeps the search and selectors and sets the status;
  // the active card goes back to "all".
  auto statusHref = [&](const std::string& status) {
    // Works on a copy, so the other links still see the original filters. The page number is not
    // carried over, since a new status changes the length of the list.
    catalog::PricingPageQuery g = f;
    g.status = status;
    return withQuery(pricingFiltersQuery(g));
  };
  json cards = json::array();
  for (const auto& [status, label, hint, count] :
       std::vector<std::tuple<std::string, std::string, std::string, int64_t>>{
           {"all", "All Sales SKUs", "All SKUs", k.all},
           {"full", "Fully priced", "Has price on every channel", k.fully},
           {"partial", "Partially priced", "Missing at least one channel", k.partially},
           {"none", "Missing all prices", "No price set yet", k.missing},
           {"overrides", "Branch overrides", "Has branch-specific prices", k.overrides},
           {"inactive", "Inactive SKUs", "Hidden from sales", k.inactive}}) {
    // Clicking the active card clears the status. The chips below do not toggle, because they have
    // their own "All" entry.
    const bool on = f.status == status;
    cards.push_back({{"label", label},
                     {"hint", hint},
                     {"count", count},
                     {"active", on},
                     {"href", statusHref(on ? "all" : status)}});
  }
  json chips = json::array();
  for (const auto& [status, label] :
       std::vector<std::pair<std::string, std::string>>{{"all", "All"},
                                                        {"none", "No prices"},
                                                        {"partial", "Partial"},
                                                        {"full", "Fully priced"},
                                                        {"missing_branch", "Missing Branch"},
                                                        {"missing_delivery", "Missing Delivery"},
                                                        {"overrides", "Branch overrides"},
                                                        {"inactive", "Inactive"}})
    chips.push_back(
        {{"label", label}, {"active", f.status == status}, {"href", statusHref(status)}});

  json rows = json::array();
  for (const auto& line : page.rows) {
    const json& s = line.sku;
    const std::string id = textField(s, "id");
    // Only an explicit false archives a SKU; a missing or null flag counts as active.
    const bool archived = s.value("active", json(true)) == json(false);
    json slots = json::array();
    json channels = json::array();
    // Counts the channels that have a default price.
    int coverage = 0;
    for (const auto channel : catalog::CHANNELS) {
      const std::string ch(channel);
      json def = nullptr;
      json list = json::array();
      for (const auto& p : line.prices) {
        if (textField(p, "channel_type") != ch) continue;
        // The first price without a branch becomes the channel's default. A further one is still
        // listed but does not change the slot.
        if (!isOverride(p) && def.is_null()) def = p;
        list.push_back(pricingPriceRowView(p, canEdit));
      }
      // The default first, then the overrides by branch name (as read).
      std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
        return !a["override"].get<bool>() && b["override"].get<bool>();
      });
      // These totals come with the line and are not counted from the list built above.
      const int64_t overrides = ch == "Branch" ? line.branchOverrides : line.deliveryOverrides;
      // Overrides do not count: a default on one channel gives "1/2" in amber, even if the other
      // channel has branch prices. The badge compares with a fixed 2, so it has to change along
      // with the list of channels.
      if (!def.is_null()) ++coverage;
      // Without a default the slot link opens a new price for this SKU and channel, even when
      // overrides exist; with one it opens that default for editing.
      slots.push_back(
          {{"channel", ch},
           {"label", ch},
           {"set", !def.is_null()},
           {"price", def.is_null() ? json(nullptr) : json(priceText(def))},
           {"currency", def.is_null() ? json(nullptr) : json(currencyOf(def))},
           {"has_overrides", overrides > 0},
           {"overrides_title", std::to_string(overrides) + " override(s)"},
           {"url", def.is_null()
                       ? "/master/pricing/price/new?sku=" + urlEncode(id) + "&channel=" + ch
                       : "/master/pricing/price/" + textField(def, "id") + "/edit"}});
      // A channel that has only overrides is not empty, although its slot shows no price.
      channels.push_back(
          {{"label", ch}, {"prices", std::move(list)}, {"empty", def.is_null() && overrides == 0}});
    }
    const bool focused = id == page.focusId;
    // The badge and `no_prices` answer different questions. A SKU with a single branch override
    // gets the "No prices" badge, as its coverage is 0, but `no_prices` is false because it has a
    // price row.
    rows.push_back({{"id", id},
                    {"code", textField(s, "sales_sku_code")},
                    {"type_label", typeLabel(s)},
                    {"archived", archived},
                    {"name_en", textField(s, "name_en")},
                    {"name_ar", orNull(textField(s, "name_ar"))},
                    {"category", orNull(textField(s, "category"))},
                    {"slots", std::move(slots)},
                    {"badge", coverage == 2   ? std::string("Ready")
                              : coverage == 0 ? std::string("No prices")
                                              : std::to_string(coverage) + "/2"},
                    {"badge_tone", coverage == 2   ? "emerald"
                                   : coverage == 0 ? "red"
                                                   : "amber"},
                    {"has_override", line.branchOverrides + line.deliveryOverrides > 0},
                    {"channels", std::move(channels)},
                    {"no_prices", line.priceRows == 0},
                    {"expanded", focused},
                    {"focused", focused},
                    {"can_edit", canEdit},
                    {"add_url", "/master/pricing/price/new?sku=" + urlEncode(id)}});
  }
  // `refresh` adds the current page to the filters so that a redraw stays where the user is: page
  // 2 without filters gives "page=2". `query` holds the filters alone. `filtered` is true as soon
  // as one filter is set, including the status.
  json view = {
      {"cards", std::move(cards)},
      {"chips", std::move(chips)},
      {"rows", std::move(rows)},
      {"empty", page.rows.empty()},
      {"count_text", std::to_string(page.shown) + " of " + std::to_string(k.all) + " SKUs"},
      {"filtered", !filters.empty()},
      {"query", filters},
      {"refresh", withQuery(filters.empty() ? "page=" + std::to_string(f.page)
                                            : filters + "&page=" + std::to_string(f.page))},
      {"status", f.status},
      {"focus", page.focusId.empty() ? json(nullptr) : json(page.focusId)}};
  // The pager's total is the number of SKUs that match, so the page links follow the filters and
  // not the whole catalog.
  addTo(view, pager(kPath, filters, f.page, f.pageSize, page.shown, "#pricing-list"));
  return view;
}

}  // namespace harvella::web
