/*
 * Writes the price and availability rows of a SKU, each addressed by SKU, channel and branch,
 * where an empty branch means the channel default. Every writer goes through lockSkuForPricing
 * before it looks up the row of a key, so that the lookup and the write that follows happen under
 * the same SKU lock. savePrice stores a whole posted form, setPrice changes a single amount, and
 * setAvailability keeps a row only for what is hidden. Failures are thrown as errors, and the
 * caller's transaction holds all the steps.
 */
#include "services/pricing_store.h"

#include "api/dialect.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/branch_menu.h"
#include "services/catalog_version.h"

namespace harvella::catalog {

using nlohmann::json;
namespace price = field::channel_prices;
namespace avail = field::channel_availability;

namespace {

constexpr const char* kPrices = "channel_prices";
constexpr const char* kAvailability = "channel_availability";

// The id of the row of `table` with the key, through its unique index
// (`inForceOnly`: prices, whose index covers in-force rows only).
std::optional<std::string> rowIdByKey(api::Records& r, const char* table, const std::string& skuId,
                                      const std::string& channel, const std::string& branchId,
                                      bool inForceOnly, const std::string& exceptId = {}) {
  // A default is stored with a null branch id, so the field is compared as text-or-empty and an
  // empty branchId finds it. exceptId leaves one row out, for asking whether some other row holds
  // the key.
  const api::Engine e = r.tx().engine();
  std::string sql = std::string("SELECT id FROM ") + table + " WHERE " +
                    api::dialect::fieldTextOf(e, "", "sales_sku_id") + " = ? AND " +
                    api::dialect::fieldTextOf(e, "", "channel_type") + " = ? AND " +
                    api::dialect::textOrEmpty(e, "", "branch_id") + " = ?";
  if (inForceOnly) sql += " AND " + api::dialect::boolIsNot(e, "", "active", false);
  json params = json::array({skuId, channel, branchId});
  if (!exceptId.empty()) {
    sql += " AND id <> ?";
    params.push_back(exceptId);
  }
  const auto rows = r.tx().query(sql + " LIMIT 1", params);
  if (rows.empty() || !rows[0].at(0)) return std::nullopt;
  return *rows[0][0];
}

// These SKU fields are copied into the price row at write time, so the row shows the SKU as it was
// when last saved. An empty type is stored as "simple_direct".
json skuCopies(const json& sku) {
  return {{price::sales_sku_id, textField(sku, "id")},
          {price::sales_sku_code, textField(sku, "sales_sku_code")},
          {price::sales_sku_name, textField(sku, "name_en")},
          {price::sku_type, textField(sku, "sku_type").empty() ? std::string("simple_direct")
                                                               : textField(sku, "sku_type")}};
}

// A default carries explicit nulls for both fields; any other id must name an active branch, or
// activeBranch throws and nothing is written.
json branchCopies(api::Records& r, const std::string& branchId) {
  if (branchId.empty()) return {{price::branch_id, nullptr}, {price::branch_name, nullptr}};
  const json b = activeBranch(r, branchId);
  return {{price::branch_id, branchId}, {price::branch_name, textField(b, "name")}};
}

json optionalText(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

// The version is bumped before the SKU is read, and writers call this before knowing whether a row
// will change. A clearPrice that finds no row has therefore still bumped it.
json lockSkuForPricing(api::Records& r, const std::string& skuId) {
  bumpCatalogVersion(r);
  auto sku = r.getForUpdate("sales_sku", skuId);
  if (!sku) throw NotFoundError("This SKU no longer exists.");
  return *sku;
}

json activeBranch(api::Records& r, const std::string& branchId) {
  auto b = r.get("branches", branchId);
  // Only a stored false makes a branch inactive; a branch without the field passes.
  const bool inactive = b && b->contains("active") && (*b)["active"] == false;
  if (!b || inactive)
    throw UserError("This branch does not exist or is inactive",
                    {{"branch_id", "This branch does not exist or is inactive"}});
  return *b;
}

std::optional<json> inForcePrice(api::Records& r, const std::string& skuId,
                                 const std::string& channel, const std::string& branchId) {
  const auto id = rowIdByKey(r, kPrices, skuId, channel, branchId, true);
  if (!id) return std::nullopt;
  return r.get(kPrices, *id);
}

// The form is checked before the lock is taken, so a rejected post leaves the version alone. The
// second value returned is true only when a row was inserted.
PriceWrite savePrice(api::Records& r, const PostedPrice& posted, const std::string& editingId) {
  const CheckedPrice c = checkPostedPrice(posted);
  const json sku = lockSkuForPricing(r, c.skuId);
  json payload = skuCopies(sku);
  payload.update(branchCopies(r, c.branchId));
  payload[price::channel_type] = c.channel;
  payload[price::delivery_partner] = optionalText(c.deliveryPartner);
  payload[price::price] = c.price;
  payload[price::currency] = c.currency;
  payload[price::valid_from] = optionalText(c.validFrom);
  payload[price::valid_to] = optionalText(c.validTo);
  payload[price::active] = c.active;

  if (!editingId.empty()) {
    auto stored = r.getForUpdate(kPrices, editingId);
    // The lock covers the posted SKU, so a row that belongs to another SKU is refused as missing
    // rather than moved across.
    if (!stored || textField(*stored, price::sales_sku_id) != c.skuId)
      throw NotFoundError("This price no longer exists.");
    // The edited row is excluded, otherwise saving it with its key unchanged would clash with
    // itself. Inactive prices skip the test because only in-force rows must be unique.
    if (c.active && rowIdByKey(r, kPrices, c.skuId, c.channel, c.branchId, true, editingId))
      throw UserError("This SKU already has a price for that channel and branch", 409);
    return {r.update(kPrices, editingId, std::move(payload)), false};
  }
  // A new active price for a key already taken overwrites that row instead of failing, while a new
  // inactive one is always inserted beside it.
  if (c.active)
    if (auto taken = rowIdByKey(r, kPrices, c.skuId, c.channel, c.branchId, true))
      return {r.update(kPrices, *taken, std::move(payload)), false};
  return {r.insert(kPrices, std::move(payload)), true};
}

PriceWrite setPrice(api::Records& r, const std::string& skuId, const std::string& channel,
                    const std::string& branchId, double value) {
  if (!isChannel(channel)) throw UserError("Choose a channel: Branch or Delivery", 422);
  const json sku = lockSkuForPricing(r, skuId);
  // An existing price has only its amount changed, so its dates, currency and partner are not part
  // of the update. The branch is checked only when a row is inserted, which means an override at a
  // branch since made inactive can still be repriced.
  if (auto taken = rowIdByKey(r, kPrices, skuId, channel, branchId, true))
    return {r.update(kPrices, *taken, {{price::price, value}}), false};
  json payload = skuCopies(sku);
  payload.update(branchCopies(r, branchId));
  payload[price::channel_type] = channel;
  payload[price::price] = value;
  payload[price::currency] = "SAR";
  payload[price::active] = true;
  return {r.insert(kPrices, std::move(payload)), true};
}

json deletePrice(api::Records& r, const std::string& id) {
  // The row is read first only to learn which SKU to lock. It may vanish before the lock is held,
  // so the result of remove is tested again.
  auto stored = r.get(kPrices, id);
  if (!stored) throw NotFoundError("This price no longer exists.");
  lockSkuForPricing(r, textField(*stored, price::sales_sku_id));
  auto removed = r.remove(kPrices, id);
  if (!removed) throw NotFoundError("This price no longer exists.");
  return *removed;
}

// Returns true only if a row was removed. Inactive prices under the same key are not found by the
// lookup and stay.
bool clearPrice(api::Records& r, const std::string& skuId, const std::string& channel,
                const std::string& branchId) {
  lockSkuForPricing(r, skuId);
  const auto id = rowIdByKey(r, kPrices, skuId, channel, branchId, true);
  return id && r.remove(kPrices, *id).has_value();
}

bool setAvailability(api::Records& r, const std::string& skuId, const std::string& channel,
                     const std::string& branchId, bool available, const std::string& notes) {
  if (!isChannel(channel)) throw UserError("Choose a channel: Branch or Delivery", 422);
  const json sku = lockSkuForPricing(r, skuId);
  const auto id = rowIdByKey(r, kAvailability, skuId, channel, branchId, false);
  // Available is the state without a row, so showing a SKU again deletes its row, and the answer
  // tells whether there was one.
  if (available) return id && r.remove(kAvailability, *id).has_value();
  if (id) {
    const auto stored = r.get(kAvailability, *id);
    // A row already hidden is left untouched and reported as no change; a missing flag reads as
    // true and is set to false below.
    if (stored && stored->value(avail::is_available, true) == false) return false;
    r.update(kAvailability, *id, {{avail::is_available, false}});
    return true;
  }
  json payload = {{avail::sales_sku_id, skuId},
                  {avail::sales_sku_code, textField(sku, "sales_sku_code")},
                  {avail::channel_type, channel},
                  {avail::is_available, false},
                  {avail::notes, notes}};
  if (branchId.empty()) {
    payload[avail::branch_id] = nullptr;
    payload[avail::branch_name] = "";
  } else {
    payload[avail::branch_id] = branchId;
    payload[avail::branch_name] = textField(activeBranch(r, branchId), "name");
  }
  r.insert(kAvailability, std::move(payload));
  return true;
}

}  // namespace harvella::catalog
