/*
 * Decides how ready a SKU is to sell and puts that into words for the cards, the rows and the
 * dialog. skuFactsOf reads the record; the caller must then fill in the pricing and modifier
 * counts before asking for a status, banner or pill, or the defaults are judged instead.
 * deriveSkuStatus picks a single badge by precedence, while skuReadinessBanner grades five checks
 * and takes the worst. The two can differ: a missing Odoo mapping turns the badge to NEEDS SETUP
 * but has no check in the banner.
 */
#include "lib/catalog/sku_readiness.h"

#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"

namespace harvella::catalog {

using nlohmann::json;
namespace sku = field::sales_sku;

SkuFacts skuFactsOf(const json& s) {
  SkuFacts f;
  // A missing flag means active, whereas the recipe and BOM flags below count as false when
  // missing.
  f.active = s.value(sku::active, json(true)) != json(false);
  f.effectiveType = effectiveSkuType(s);
  f.recipeBased = s.value(sku::is_recipe_based, json(false)) == json(true) ||
                  textField(s, sku::sku_type) == "recipe_based";
  f.bomPending = s.value(sku::bom_pending, json(false)) == json(true);
  f.linked = !trimmedField(s, sku::linked_item_id).empty();
  const json q = s.value(sku::deduction_qty_in_base_unit, json(0));
  // A quantity stored as text counts as 0, which fails the banner's STOCK check of a directly
  // linked SKU.
  f.deductionQty = q.is_number() ? q.get<double>() : 0;
  const json odoo = s.value(sku::odoo_product_id, json(nullptr));
  // Any number counts as mapped, even 0; a string must hold more than white space.
  f.odooMapped = odoo.is_number() || (odoo.is_string() && !trim(odoo.get<std::string>()).empty());
  f.identityComplete = !trimmedField(s, sku::sales_sku_code).empty() &&
                       !trimmedField(s, sku::name_en).empty() &&
                       !trimmedField(s, sku::sales_unit).empty();
  return f;
}

// The status, the banner and the modifiers pill all ask here, so they agree on what needs setup.
SkuReadiness modifierReadinessOf(const SkuFacts& f) {
  return computeSkuReadiness(f.active, f.modifierGroups, f.unlinkedPaid);
}

SkuStatus deriveSkuStatus(const SkuFacts& f) {
  SkuStatus st;
  const bool combo = f.effectiveType == "combo_bundle";
  const bool modifier = f.effectiveType == "modifier_paid" || f.effectiveType == "modifier_free";
  st.archived = !f.active;
  // Fully configured delivery makes up for a missing branch price; partial delivery does not. A
  // branch channel hidden everywhere is not "missing" and leaves the flag unset.
  st.missingPrice =
      f.pricing.branch.status == "missing" && f.pricing.delivery.status != "configured";
  // Combos, modifiers and recipe SKUs are exempt from needing a linked item of their own.
  st.noStockRule = !combo && !modifier && !f.recipeBased && !f.linked;
  st.odooUnmapped = !f.odooMapped;
  st.bomPending = f.recipeBased && f.bomPending;
  st.modifiersNeedSetup = modifierReadinessOf(f).state == "needs_setup";
  auto set = [&](const char* badge, const char* tone, const char* key) {
    st.badge = badge;
    st.tone = tone;
    st.key = key;
  };
  // The first case that applies names the badge, but the flags stay as set: an archived SKU
  // without a price shows ARCHIVED and still has missingPrice true.
  if (st.archived)
    set("ARCHIVED", "grey", "archived");
  else if (st.noStockRule)
    set("NO STOCK", "red", "needs_attn");
  else if (st.missingPrice)
    set("NO PRICE", "red", "needs_attn");
  else if (st.bomPending)
    set("BOM PENDING", "amber", "needs_attn");
  else if (st.modifiersNeedSetup || st.odooUnmapped)
    set("NEEDS SETUP", "amber", "needs_attn");
  else
    set("READY", "green", "ready");
  return st;
}

namespace {

std::string countsDetail(const ChannelSummary& s) {
  if (s.status == "n_a") return "—";
  if (s.status == "missing") return "No price";
  if (s.status == "hidden_everywhere") return "Hidden";
  return std::to_string(s.sellable) + "/" + std::to_string(s.totalBranches);
}

// A status not named here, such as "missing" or "hidden_everywhere", is a failure.
std::string level(const ChannelSummary& s) {
  if (s.status == "configured" || s.status == "n_a") return "ok";
  if (s.status == "partial") return "warn";
  return "fail";
}

}  // namespace

ReadinessBanner skuReadinessBanner(const SkuFacts& f) {
  ReadinessBanner b;
  // An inactive SKU or an incomplete identity warns but does not fail the banner.
  b.checks.push_back(
      {"IDENTITY", f.active ? "OK" : "Inactive", f.identityComplete && f.active ? "ok" : "warn"});
  // The recipe flag is tested before the type, so a recipe-based modifier is judged by its BOM. A
  // paid modifier without a recipe reaches the last branch and needs a link, though
  // deriveSkuStatus exempts it. That branch also wants a quantity above 0: a linked SKU that
  // deducts 0 reads "Not linked".
  if (f.recipeBased)
    b.checks.push_back(f.bomPending ? ReadinessCheck{"STOCK", "BOM pending", "warn"}
                                    : ReadinessCheck{"STOCK", "Recipe-based", "ok"});
  else if (f.effectiveType == "combo_bundle")
    b.checks.push_back({"STOCK", "Combo", "ok"});
  else if (f.effectiveType == "modifier_free")
    b.checks.push_back({"STOCK", "Free modifier", "ok"});
  else
    b.checks.push_back(f.linked && f.deductionQty > 0
                           ? ReadinessCheck{"STOCK", "Linked", "ok"}
                           : ReadinessCheck{"STOCK", "Not linked", "fail"});
  b.checks.push_back({"POS", countsDetail(f.pricing.branch), level(f.pricing.branch)});
  // With no delivery branch the check passes, so a SKU that is not delivered can still be ready.
  // Otherwise level() is not used, because "n_a" has to fail here and would pass there.
  if (f.pricing.deliveryBranchCount > 0) {
    const auto& d = f.pricing.delivery;
    b.checks.push_back({"DELIVERY", countsDetail(d),
                        d.status == "configured" ? "ok"
                        : d.status == "partial"  ? "warn"
                                                 : "fail"});
  } else {
    b.checks.push_back({"DELIVERY", "Off everywhere", "ok"});
  }
  const auto r = modifierReadinessOf(f);
  b.checks.push_back(r.state == "ready"         ? ReadinessCheck{"MODIFIERS", "Ready", "ok"}
                     : r.state == "needs_setup" ? ReadinessCheck{"MODIFIERS", "Needs setup", "warn"}
                     : r.state == "inactive"    ? ReadinessCheck{"MODIFIERS", "Inactive", "ok"}
                                                : ReadinessCheck{"MODIFIERS", "Basic", "ok"});
  b.level = "ok";
  // The level can only get worse: ok, warn, fail, warn ends as fail.
  for (const auto& c : b.checks) {
    if (c.level == "fail")
      b.level = "fail";
    else if (c.level == "warn" && b.level == "ok")
      b.level = "warn";
  }
  b.title = b.level == "ok" ? "Ready to sell" : b.level == "warn" ? "Almost ready" : "Needs setup";
  return b;
}

Pill channelPill(const ChannelSummary& s, bool delivery) {
  if (s.status == "configured") {
    std::string price = "—";
    // A configured channel may have no default price and then shows a dash. With 4 of 4 branches,
    // 12.5 and USD the pill reads "4/4 · 12.50 USD".
    if (s.defaultPrice) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", *s.defaultPrice);
      price = buf;
    }
    return {std::to_string(s.sellable) + "/" + std::to_string(s.totalBranches) + " · " + price +
                " " + s.currency,
            "green"};
  }
  if (s.status == "partial") {
    std::string t = std::to_string(s.sellable) + "/" + std::to_string(s.totalBranches);
    if (s.missing > 0) t += " · " + std::to_string(s.missing) + " missing";
    // The dot comes before the first reason only: 2 missing and 1 hidden give "2/5 · 2 missing 1
    // hidden", 1 hidden alone gives "4/5 · 1 hidden".
    if (s.hidden > 0) t += (s.missing > 0 ? " " : " · ") + std::to_string(s.hidden) + " hidden";
    return {t, "amber"};
  }
  if (s.status == "missing") return {"No price", "red"};
  if (s.status == "hidden_everywhere") return {"Hidden everywhere", "grey"};
  // Reached by "n_a" and by any status not handled above.
  return {delivery ? "Off everywhere" : "—", "grey"};
}

// Configured and partial read alike here; the price and the reasons are left to channelPill.
std::string channelMark(const ChannelSummary& s) {
  if (s.status == "configured" || s.status == "partial")
    return std::to_string(s.sellable) + "/" + std::to_string(s.totalBranches);
  if (s.status == "missing") return "no price";
  if (s.status == "hidden_everywhere") return "hidden";
  return "—";
}

Pill modifiersPill(const SkuFacts& f) {
  // Tested first, so a SKU without groups reads "None" whatever its readiness state.
  if (f.modifierGroups <= 0) return {"None", "grey"};
  if (modifierReadinessOf(f).state == "needs_setup") return {"Needs setup", "amber"};
  std::string t = std::to_string(f.modifierGroups) + " group" + (f.modifierGroups == 1 ? "" : "s");
  if (f.paidOptions > 0) t += " · " + std::to_string(f.paidOptions) + " paid";
  return {t, "green"};
}

Pill stockRuleLine(const SkuFacts& f, const std::string& itemCode, const std::string& qty,
                   const std::string& unit) {
  // The combo test comes first, then the recipe, then the link: a recipe SKU that also has a
  // linked item is described by its recipe. The item code, quantity and unit are used for a linked
  // SKU only.
  if (f.effectiveType == "combo_bundle")
    return {"Combo bundle — stock deducts via its components", "grey"};
  if (f.recipeBased)
    return f.bomPending ? Pill{"Recipe — BOM pending", "amber"}
                        : Pill{"Recipe-based — defined by BOM", "grey"};
  if (f.linked) return {itemCode + " · 1 sold = " + qty + " " + unit, "grey"};
  return {"No stock link — sales won't deduct inventory", "red"};
}

std::string stockColumn(const SkuFacts& f, const std::string& itemCode, const std::string& qty,
                        const std::string& unit) {
  // Keep this order the same as in stockRuleLine, or a card and a row would describe one SKU
  // differently.
  if (f.effectiveType == "combo_bundle") return "Combo bundle";
  if (f.recipeBased) return f.bomPending ? "Recipe · BOM pending" : "Recipe-based";
  if (f.linked) return itemCode + " · " + qty + " " + unit;
  return "No link";
}

}  // namespace harvella::catalog
