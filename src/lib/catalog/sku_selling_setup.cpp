/*
 * Builds a branch-by-channel matrix from a SKU's price and availability rows and answers questions
 * about it. buildSkuBranchMatrix resolves a price and an on/off state per cell through cellOf;
 * summarizeMatrix, detectSetupIssues, matrixRowMatches and planCellEdit then only read the
 * finished cells. Nothing is written to storage: planCellEdit returns the change for the caller to
 * carry out. A matrix is a snapshot, so it must be rebuilt after its rows change.
 */
#include "lib/catalog/sku_selling_setup.h"

#include <cmath>

#include "base/errors.h"
#include "base/text.h"
#include "lib/catalog/branch_menu.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

bool isOverrideRow(const json& row) { return !textField(row, "branch_id").empty(); }

MatrixCell cellOf(const json& branch, const std::string& channel, const json& override_,
                  const json& default_, const json& availRow) {
  MatrixCell c;
  const ResolvedPrice p = resolvePrice(override_, default_);
  c.price = p.price;
  c.priceSource = p.source;
  c.priceRow = p.row;
  c.availRow = availRow;
  // Only a row with is_available false hides the cell; with no row, or a row without the flag, the
  // channel stays on.
  c.isHidden = availRow.is_object() && availRow.value("is_available", true) == false;
  c.channelOn = !c.isHidden;
  c.hasPrice = p.price.has_value();
  c.sellable = c.channelOn && c.hasPrice;
  // Being off outranks having no price, so a hidden cell without a price reports "off".
  c.blockReason = !c.channelOn ? "off" : !c.hasPrice ? "no_price" : "";
  // Reported alongside the rest: it has no effect on channelOn, sellable or the block reason.
  c.branchSupportsChannel = isBranchChannelEnabled(branch, channel);
  return c;
}

}  // namespace

SkuBranchMatrix buildSkuBranchMatrix(const std::vector<json>& branches,
                                     const std::vector<json>& prices,
                                     const std::vector<json>& availability) {
  SkuBranchMatrix m;
  m.posDefault = nullptr;
  m.deliveryDefault = nullptr;
  // By channel and branch id; the earliest row of a key wins, as every reader resolves.
  std::map<std::pair<std::string, std::string>, json> price, avail;
  for (const auto& row : prices) {
    // Filtered before the key is taken; otherwise an out-of-force row could hold it and shut out a
    // later row in force. An empty branch_id makes the key of the channel default.
    if (!isPriceInForce(row)) continue;
    price.try_emplace({textField(row, "channel_type"), textField(row, "branch_id")}, row);
  }
  for (const auto& row : availability)
    if (isOverrideRow(row))
      avail.try_emplace({textField(row, "channel_type"), textField(row, "branch_id")}, row);
  auto find = [](const auto& map, const std::string& ch, const std::string& b) {
    const auto it = map.find({ch, b});
    return it == map.end() ? json(nullptr) : it->second;
  };
  m.posDefault = find(price, "Branch", "");
  m.deliveryDefault = find(price, "Delivery", "");
  for (const auto& b : branches) {
    if (!isOperatingBranch(b)) continue;
    const std::string id = textField(b, "id");
    MatrixRow row{
        b, cellOf(b, "Branch", find(price, "Branch", id), m.posDefault, find(avail, "Branch", id)),
        cellOf(b, "Delivery", find(price, "Delivery", id), m.deliveryDefault,
               find(avail, "Delivery", id))};
    m.posBranchCount += row.pos.channelOn ? 1 : 0;
    m.deliveryBranchCount += row.delivery.channelOn ? 1 : 0;
    m.rows.push_back(std::move(row));
  }
  m.operatingCount = static_cast<long long>(m.rows.size());
  return m;
}

ChannelMatrixSummary summarizeMatrix(const SkuBranchMatrix& m, const std::string& channel) {
  ChannelMatrixSummary s;
  for (const auto& row : m.rows) {
    // On and hidden add up to the rows, sellable and missing to on: 5 branches with 1 hidden and 3
    // of the other 4 priced give on 4, sellable 3, missing 1, hidden 1. Overrides are counted in
    // hidden cells too.
    const MatrixCell& c = row.cell(channel);
    s.on += c.channelOn ? 1 : 0;
    s.sellable += c.sellable ? 1 : 0;
    s.missing += c.channelOn && !c.hasPrice ? 1 : 0;
    s.hidden += c.isHidden ? 1 : 0;
    s.overrides += c.priceSource == "override" ? 1 : 0;
  }
  return s;
}

std::vector<SetupIssue> detectSetupIssues(const json& sku, const SkuBranchMatrix& m) {
  std::vector<SetupIssue> out;
  const bool archived = sku.value("active", json(true)) == json(false);
  if (archived && (m.posDefault.is_object() || m.deliveryDefault.is_object()))
    out.push_back(
        {"inactive_with_prices", "This SKU is inactive but still has channel prices set."});
  for (const std::string channel : {"Branch", "Delivery"}) {
    const ChannelMatrixSummary s = summarizeMatrix(m, channel);
    bool priced = false;
    // Hidden cells count as well, so one price in any branch silences the issue for the channel.
    for (const auto& row : m.rows) priced = priced || row.cell(channel).hasPrice;
    if (s.on > 0 && !priced)
      out.push_back({channel + "_no_price_anywhere", std::string(channelLabel(channel)) +
                                                         " is ON in " + std::to_string(s.on) +
                                                         (s.on == 1 ? " branch" : " branches") +
                                                         ", but no price is set anywhere."});
  }
  return out;
}

bool matrixRowMatches(const MatrixRow& row, const std::string& chip, const std::string& search) {
  if (chip == "overrides" && row.pos.priceSource != "override" &&
      row.delivery.priceSource != "override")
    return false;
  // A hidden cell without a price doesn't count as missing one; the channel must be on. A chip not
  // tested here, like "all", passes the row on to the search.
  if (chip == "missing" && !(row.pos.channelOn && !row.pos.hasPrice) &&
      !(row.delivery.channelOn && !row.delivery.hasPrice))
    return false;
  if (chip == "delivery_on" && !row.delivery.channelOn) return false;
  if (chip == "delivery_off" && row.delivery.channelOn) return false;
  const std::string needle = lowerTrimmed(search);
  if (needle.empty()) return true;
  const std::string hay =
      asciiLower(textField(row.branch, "name") + " " + textField(row.branch, "code") + " " +
                 textField(row.branch, "branch_type"));
  return hay.find(needle) != std::string::npos;
}

CellEdit planCellEdit(const MatrixCell& cell, const std::string& typed) {
  if (trim(typed).empty())
    return cell.priceSource == "override" ? CellEdit{CellEdit::Kind::RemoveOverride} : CellEdit{};
  const auto price = parsePrice(typed);
  if (!price)
    throw UserError("Price must be a non-negative number",
                    {{"price", "Price must be a non-negative number"}});
  // Compares with the resolved price, default included: at a default of 12, typing 12 stores
  // nothing and 12.5 stores an override. Typing the default over a different override stores it as
  // an override; only an empty field removes one.
  if (cell.price && std::abs(*cell.price - *price) < 0.005) return {};
  return {CellEdit::Kind::SetOverride, *price};
}

}  // namespace harvella::catalog
