/*
 * Checks a posted channel price field by field and returns a trimmed, typed copy. The first field
 * that fails throws a UserError naming it, so one error is reported at a time and no half-checked
 * price is returned.
 */
#include "lib/catalog/price_rules.h"

#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/catalog/branch_menu.h"

namespace harvella::catalog {

namespace {

// Empty text means no date. The length test comes first, so a value with a time after the date is
// refused whatever the parser accepts.
std::optional<std::string> dateOrNone(const std::string& text, const char* field) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  if (t.size() != 10 || !parseBackendTimestamp(t))
    throw UserError("Enter a valid date", {{field, "Enter a valid date"}});
  return t;
}

}  // namespace

CheckedPrice checkPostedPrice(const PostedPrice& p) {
  CheckedPrice c;
  c.skuId = trim(p.skuId);
  if (c.skuId.empty()) throw UserError("No SKU selected", {{"sales_sku_id", "No SKU selected"}});
  c.channel = trim(p.channel);
  if (!isChannel(c.channel))
    throw UserError("Choose a channel: Branch or Delivery",
                    {{"channel_type", "Choose a channel: Branch or Delivery"}});
  const auto price = parsePrice(p.price);
  if (!price)
    throw UserError("Price must be a non-negative number",
                    {{"price", "Price must be a non-negative number"}});
  c.price = *price;
  c.branchId = trim(p.branchId);
  const std::string partner = trim(p.deliveryPartner);
  // A partner sent with a Branch price is dropped without an error.
  if (c.channel == "Delivery" && !partner.empty()) c.deliveryPartner = partner;
  c.currency = trim(p.currency).empty() ? "SAR" : trim(p.currency);
  c.validFrom = dateOrNone(p.validFrom, "valid_from");
  // Each date is checked alone; the two are not compared here.
  c.validTo = dateOrNone(p.validTo, "valid_to");
  c.active = p.active;
  return c;
}

}  // namespace harvella::catalog
