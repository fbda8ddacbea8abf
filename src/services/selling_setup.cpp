/*
 * Reads one SKU's prices and availability across the operating branches and changes them by cell,
 * by channel or by copying another SKU's setup. Stored rows become JSON documents, and matrixOf
 * lays these out as one cell per branch and channel; the bulk tools walk those cells to choose the
 * rows to remove, update or insert. A single price edit builds its one cell from just two price
 * rows. Where a write depends on rows read here, lockSkuForPricing comes before the read, so the
 * decision still fits when it is written. An empty branch id stands for the channel's default
 * price.
 */
#include "services/selling_setup.h"

#include "api/dialect.h"
#include "api/doc_parse.h"
#include "api/filter.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "lib/catalog/branch_menu.h"
#include "services/catalog_version.h"
#include "services/pricing_reads.h"
#include "services/pricing_store.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

// Expects a query whose first two columns are the id and the document, in that order, and keeps
// the query's row order.
std::vector<json> docs(api::Records& r, const std::string& sql, const json& params) {
  std::vector<json> out;
  for (const auto& row : r.tx().query(sql, params)) {
    if (!row.at(0) || !row.at(1)) continue;
    json doc = api::parseDocument(*row[1]);
    // The id lives in its own column, so it is put on the document here; the removals and updates
    // below find their rows by this field.
    doc["id"] = *row[0];
    out.push_back(std::move(doc));
  }
  return out;
}

// Sorts by lower-cased name so case does not split the list, then by id so that branches of the
// same name keep a fixed order.
std::vector<json> operatingBranches(api::Records& r) {
  const api::Engine e = r.tx().engine();
  return docs(r,
              "SELECT b.id, b." + api::dialect::docSelect(e) + " FROM branches b WHERE " +
                  candidateBranchWhere(r, "b", "") + " ORDER BY " +
                  api::dialect::lowerText(e, api::dialect::textOrEmpty(e, "b", "name")) + ", b.id",
              json::array());
}

// The table name is joined into the SQL as it stands, so pass only a literal; the SKU id is bound
// as a parameter. With inForceOnly, rows whose active flag is false are left out.
std::vector<json> rowsOfSku(api::Records& r, const char* table, const std::string& skuId,
                            bool inForceOnly) {
  const api::Engine e = r.tx().engine();
  std::string sql = std::string("SELECT t.id, t.") + api::dialect::docSelect(e) + " FROM " + table +
                    " t WHERE " + api::dialect::fieldTextOf(e, "t", "sales_sku_id") + " = ?";
  if (inForceOnly) sql += " AND " + api::dialect::boolIsNot(e, "t", "active", false);
  return docs(r, sql + " ORDER BY t.created_at, t.id", json::array({skuId}));
}

void requireChannel(const std::string& channel) {
  if (!isChannel(channel)) throw UserError("Choose a channel: Branch or Delivery", 422);
}

// The stored cell of an operating branch (UserError for any other branch).
MatrixCell storedCell(api::Records& r, const std::string& skuId, const std::string& channel,
                      const std::string& branchId) {
  requireChannel(channel);
  const json branch = activeBranch(r, branchId);
  if (!isOperatingBranch(branch))
    throw UserError("This branch does not sell", {{"branch_id", "This branch does not sell"}});
  json b = branch;
  // The matrix otherwise gets its branches from docs(), which carry their id, so this one is given
  // its id as well.
  b["id"] = branchId;
  const auto override_ = inForcePrice(r, skuId, channel, branchId);
  const auto default_ = inForcePrice(r, skuId, channel, "");
  // Holds at most two rows, the branch's override and the channel default. No availability is
  // passed in, so use the resulting cell for its price and not for whether it is hidden.
  std::vector<json> prices;
  if (override_) prices.push_back(*override_);
  if (default_) prices.push_back(*default_);
  const auto m = buildSkuBranchMatrix({b}, prices, {});
  // One branch went in, so its row is the first; at() throws rather than reading past the end
  // should there be none.
  return m.rows.at(0).cell(channel);
}

}  // namespace

// Prices come back in force only, while availability rows come back whatever their active flag. It
// takes no lock itself: a caller that will write from the result must lock the SKU first, as the
// bulk tools do.
SellingSetupRows readSellingSetup(api::Records& r, const std::string& skuId) {
  SellingSetupRows out;
  auto sku = r.get("sales_sku", skuId);
  if (!sku) throw NotFoundError("This SKU no longer exists.");
  out.sku = std::move(*sku);
  out.branches = operatingBranches(r);
  out.prices = rowsOfSku(r, "channel_prices", skuId, true);
  out.availability = rowsOfSku(r, "channel_availability", skuId, false);
  return out;
}

// Works only on the rows already read and makes no query, so the cells are as fresh as the rows
// passed in.
SkuBranchMatrix matrixOf(const SellingSetupRows& rows) {
  return buildSkuBranchMatrix(rows.branches, rows.prices, rows.availability);
}

void setDefaultPrice(api::Records& r, const std::string& skuId, const std::string& channel,
                     const std::string& typed) {
  requireChannel(channel);
  // parsePrice gives no value for text it refuses, and that ends here as an error on the price
  // field, before anything is written.
  const auto price = parsePrice(typed);
  if (!price)
    throw UserError("Price must be a non-negative number",
                    {{"price", "Price must be a non-negative number"}});
  setPrice(r, skuId, channel, "", *price);
}

bool clearDefaultPrice(api::Records& r, const std::string& skuId, const std::string& channel) {
  requireChannel(channel);
  return clearPrice(r, skuId, channel, "");
}

CellEdit editPriceCell(api::Records& r, const std::string& skuId, const std::string& channel,
                       const std::string& branchId, const std::string& typed) {
  // The lock must come before storedCell: the plan compares the typed text with the stored cell,
  // and a price changed between the two would make the plan wrong.
  lockSkuForPricing(r, skuId);
  const CellEdit plan = planCellEdit(storedCell(r, skuId, channel, branchId), typed);
  // At most one of these two writes runs; a plan of another kind writes nothing. The plan is
  // returned so the caller can tell which case it was.
  if (plan.kind == CellEdit::Kind::RemoveOverride) clearPrice(r, skuId, channel, branchId);
  if (plan.kind == CellEdit::Kind::SetOverride) setPrice(r, skuId, channel, branchId, plan.price);
  return plan;
}

// Unlike editPriceCell, this does not check that the branch operates, so an override left at a
// branch that has stopped selling can still be cleared.
bool resetPriceCell(api::Records& r, const std::string& skuId, const std::string& channel,
                    const std::string& branchId) {
  requireChannel(channel);
  return clearPrice(r, skuId, channel, branchId);
}

bool setCellVisibility(api::Records& r, const std::string& skuId, const std::string& channel,
                       const std::string& branchId, bool available) {
  lockSkuForPricing(r, skuId);
  // Called only for its checks, which throw on an unknown channel or a branch that does not sell;
  // the cell itself is dropped.
  storedCell(r, skuId, channel, branchId);  // an operating branch
  return setAvailability(r, skuId, channel, branchId, available);
}

long long resetOverridesForChannel(api::Records& r, const std::string& skuId,
                                   const std::string& channel) {
  requireChannel(channel);
  // Lock and read sit in one lambda so that rows can be const and cannot be read ahead of the
  // lock.
  const SellingSetupRows rows = [&] {
    lockSkuForPricing(r, skuId);
    return readSellingSetup(r, skuId);
  }();
  long long n = 0;
  for (const auto& row : matrixOf(rows).rows) {
    const MatrixCell& c = row.cell(channel);
    // Cells priced by the channel default, or not priced, are passed over, so the default row
    // stays. The matrix has operating branches only, so overrides at other branches stay too.
    if (c.priceSource != "override") continue;
    // A false result means the row is already gone. Throwing leaves it to the caller's transaction
    // to undo the removals made earlier in this loop.
    if (!r.remove("channel_prices", textField(c.priceRow, "id")))
      throw ConflictError("The prices changed meanwhile. Reload and try again.");
    ++n;
  }
  return n;
}

long long showOnAllBranches(api::Records& r, const std::string& skuId, const std::string& channel) {
  requireChannel(channel);
  lockSkuForPricing(r, skuId);
  const SellingSetupRows rows = readSellingSetup(r, skuId);
  long long n = 0;
  for (const auto& row : matrixOf(rows).rows) {
    const json& a = row.cell(channel).availRow;
    // Showing works by deleting the stored row, since a cell without one can count as visible.
    // Rows that already said visible are deleted and counted too, so the result is the number of
    // rows removed, not of cells that changed.
    if (!a.is_object()) continue;
    if (!r.remove("channel_availability", textField(a, "id")))
      throw ConflictError("The availability changed meanwhile. Reload and try again.");
    ++n;
  }
  return n;
}

long long hideOnAllBranches(api::Records& r, const std::string& skuId, const std::string& channel) {
  requireChannel(channel);
  const json sku = lockSkuForPricing(r, skuId);
  const SellingSetupRows rows = readSellingSetup(r, skuId);
  std::vector<json> inserts;
  long long n = 0;
  for (const auto& row : matrixOf(rows).rows) {
    const MatrixCell& c = row.cell(channel);
    // Cells already hidden are neither written nor counted, so a second run straight after the
    // first returns 0.
    if (c.isHidden) continue;
    ++n;
    if (c.availRow.is_object()) {  // a stored visible row: hide it in place
      r.update("channel_availability", textField(c.availRow, "id"), {{"is_available", false}});
      continue;
    }
    // A visible cell without a row needs a new one to record that it is hidden. These are
    // collected and inserted together after the loop.
    inserts.push_back({{"sales_sku_id", skuId},
                       {"sales_sku_code", textField(sku, "sales_sku_code")},
                       {"channel_type", channel},
                       {"branch_id", textField(row.branch, "id")},
                       {"branch_name", textField(row.branch, "name")},
                       {"is_available", false},
                       {"notes", ""}});
  }
  if (!inserts.empty()) r.insertMany("channel_availability", std::move(inserts));
  return n;
}

json copySetupFromSku(api::Records& r, const std::string& targetId, const std::string& sourceId) {
  if (trim(sourceId).empty()) throw UserError("Pick a source SKU", 422);
  if (sourceId == targetId) throw UserError("Pick another SKU to copy from", 422);
  // Both SKUs locked, in one order, so two copies between them cannot wait on each other.
  json target, source;
  // Example: copying A to B and copying B to A both lock A first, so the second waits at A while
  // holding nothing.
  if (targetId < sourceId) {
    target = lockSkuForPricing(r, targetId);
    source = lockSkuForPricing(r, sourceId);
  } else {
    source = lockSkuForPricing(r, sourceId);
    target = lockSkuForPricing(r, targetId);
  }
  const auto prices = rowsOfSku(r, "channel_prices", sourceId, true);
  const auto availability = rowsOfSku(r, "channel_availability", sourceId, false);
  // The copied price rows carry the target's own type, not the source's; a target without one is
  // written as simple_direct.
  std::string type = textField(target, "sku_type");
  if (type.empty()) type = "simple_direct";
  std::vector<json> newPrices, newAvailability;
  // Identity fields (SKU id, code, name, type) come from the target, while channel, branch,
  // partner and price come from the source. A source row with a blank currency is copied as SAR.
  for (const auto& p : prices) {
    const std::string currency = trimmedField(p, "currency");
    newPrices.push_back({{"sales_sku_id", targetId},
                         {"sales_sku_code", textField(target, "sales_sku_code")},
                         {"sales_sku_name", textField(target, "name_en")},
                         {"sku_type", type},
                         {"channel_type", textField(p, "channel_type")},
                         {"branch_id", p.value("branch_id", json(nullptr))},
                         {"branch_name", p.value("branch_name", json(nullptr))},
                         {"delivery_partner", p.value("delivery_partner", json(nullptr))},
                         {"price", p.value("price", json(0))},
                         {"currency", currency.empty() ? std::string("SAR") : currency},
                         {"active", true}});
  }
  for (const auto& a : availability)
    newAvailability.push_back({{"sales_sku_id", targetId},
                               {"sales_sku_code", textField(target, "sales_sku_code")},
                               {"channel_type", textField(a, "channel_type")},
                               {"branch_id", a.value("branch_id", json(nullptr))},
                               {"branch_name", a.value("branch_name", json(""))},
                               {"is_available", a.value("is_available", json(false))},
                               {"notes", a.value("notes", json(""))}});
  // Passes false so that the target's inactive price rows go as well, leaving only the copies. The
  // new rows are already complete in memory, so nothing below depends on what is deleted here.
  for (const auto& p : rowsOfSku(r, "channel_prices", targetId, false))
    r.remove("channel_prices", textField(p, "id"));
  for (const auto& a : rowsOfSku(r, "channel_availability", targetId, false))
    r.remove("channel_availability", textField(a, "id"));
  if (!newPrices.empty()) r.insertMany("channel_prices", std::move(newPrices));
  if (!newAvailability.empty()) r.insertMany("channel_availability", std::move(newAvailability));
  source["id"] = sourceId;
  return source;
}

std::vector<json> copyCandidates(api::Records& r, const std::string& targetId,
                                 const std::string& search) {
  const api::Engine e = r.tx().engine();
  // A search of spaces only becomes empty here and gives the unfiltered list.
  const std::string needle = lowerTrimmed(search);
  const std::string code = api::dialect::textOrEmpty(e, "s", "sales_sku_code");
  std::string sql = "SELECT s.id, s." + api::dialect::docSelect(e) + " FROM sales_sku s WHERE " +
                    api::dialect::boolIsNot(e, "s", "active", false) + " AND s.id <> ?";
  // Parameters follow the order of the question marks: the excluded SKU first, then the same
  // pattern twice, for the code and for the English name.
  json params = json::array({targetId});
  if (!needle.empty()) {
    const std::string pattern = api::containsPattern(needle);
    sql += " AND (" + api::dialect::like(e, api::dialect::lowerText(e, code), true) + " OR " +
           api::dialect::like(
               e, api::dialect::lowerText(e, api::dialect::textOrEmpty(e, "s", "name_en")), true) +
           ")";
    params.push_back(pattern);
    params.push_back(pattern);
  }
  sql += " ORDER BY " + api::dialect::lowerText(e, code) + ", s.id LIMIT " +
         (needle.empty() ? "30" : "50");
  return docs(r, sql, params);
}

}  // namespace harvella::catalog
