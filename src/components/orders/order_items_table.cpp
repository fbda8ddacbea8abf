/*
 * Builds the JSON for an order's item matrix, one row per line object. Each line first passes
 * through projectMasterPack, and the row's cells, tint and variance are then worked out from that
 * merged copy rather than from the stored line. The v2 flag is read once and steers the legend,
 * the columns and the cells together, so a change to one of them has to be matched in the others.
 */
#include "components/orders/order_items_table.h"

#include <string>

#include "base/text.h"
#include "components/items/items.h"
#include "components/orders/order_cells.h"
#include "lib/items/item_row.h"
#include "lib/orders/order_flow.h"

namespace harvella::web {

using nlohmann::json;

json projectMasterPack(const json& line, const ItemsById& masters) {
  if (!line.is_object()) return line;
  // An id may be stored as text or as a number. A number is looked up by its JSON text, so 42
  // finds the master filed under "42"; any other type counts as no id.
  const json& idField = fieldOf(line, "item_id");
  const std::string id = idField.is_string()   ? idField.get<std::string>()
                         : idField.is_number() ? idField.dump()
                                               : "";
  const auto it = id.empty() ? masters.end() : masters.find(id);
  if (it == masters.end() || !isPacked(it->second)) return line;
  const json& master = it->second;
  json shown = line;
  shown["is_packed"] = true;
  for (const char* key : {"pack_unit", "pack_unit_ar"})
    if (isBlank(fieldOf(line, key))) shown[key] = fieldOf(master, key);
  const auto size = toNumber(fieldOf(line, "pieces_per_pack"));
  // A size of 0 or less counts as unset, like a missing one: a line with 0 and a master with 12
  // shows 12.
  if (!size || *size <= 0) shown["pieces_per_pack"] = fieldOf(master, "pieces_per_pack");
  return shown;
}

json orderItemsTableView(const json& order, const ItemsById& masters) {
  const bool v2 = isV2(order);
  const json& stored = fieldOf(order, "lines");
  // Static so that `lines` can refer to it; both arms of the conditional are lvalues, so the
  // order's lines are not copied. Lines that are missing or not an array give an empty table.
  static const json kNoLines = json::array();
  const json& lines = stored.is_array() ? stored : kNoLines;
  const char* approvedLabel = v2 ? "SM Approved" : "Approved";

  json legend = json::array({{{"label", "Requested"}, {"tone", "default"}}});
  if (v2) legend.push_back({{"label", "AM Revised"}, {"tone", "default"}});
  legend.push_back({{"label", approvedLabel}, {"tone", "primary"}});
  legend.push_back({{"label", "Received"}, {"tone", "received"}});

  json columns = json::array();
  auto column = [&columns](const char* label, bool numeric) {
    columns.push_back({{"label", label}, {"numeric", numeric}});
  };
  column("#", false);
  column("Item", false);
  column("Unit", false);
  column("Requested", true);
  if (v2) column("AM Revised", true);
  column(approvedLabel, true);
  column("Received", true);
  column("Variance", true);

  json rows = json::array();
  int index = 0;
  for (const json& raw : lines) {
    // A skipped entry uses up no number, because the index is raised only when a row is built:
    // lines [A, null, B] become rows 1 and 2 under "Items (2)".
    if (!raw.is_object()) continue;
    const json line = projectMasterPack(raw, masters);
    const std::string origin = lineOriginStage(line);
    const std::string removedStage = trimmedField(line, "removed_by_stage");
    const bool unavailable = isUnavailable(line, v2);
    const auto variance = receiptVariance(line, v2);

    ItemIdentityOptions identity;
    identity.origin = origin;
    identity.removedStage = removedStage;
    identity.unavailable = unavailable;
    identity.variance = variance;

    // A reviewer's line was never requested: its 0 would read as a request.
    const bool branchLine = origin == "branch" || origin == "branch_receipt";
    const json requested = branchLine ? fieldOf(line, "requested_qty") : json(nullptr);

    // The order of the tests is the priority: removed, then variance, then unavailable. The
    // variance is judged by its formatted text, so a difference that would print as 0 gives no
    // "short" or "over" and falls through to the unavailable test. A variance of -2 is "short", 3
    // is "over".
    json tint = nullptr;
    if (!removedStage.empty())
      tint = "removed";
    else if (variance && formatQty(*variance) != "0")
      tint = *variance < 0 ? "short" : "over";
    else if (unavailable)
      tint = "unavailable";

    const std::string unit = textField(line, "unit");
    // Rows keep the same keys in both flows; on a legacy order `am_revised` is null, matching the
    // column left out above.
    json row = {
        {"index", ++index},
        {"tint", tint},
        {"identity", itemIdentityCellView(line, identity)},
        {"unit", unit.empty() ? std::string("—") : unit},
        {"requested", stageQtyCellView(line, requested, std::nullopt, "default")},
        {"am_revised", v2 ? stageQtyCellView(line, fieldOf(line, "area_manager_qty"),
                                             orderStageDelta(line, "am"), "default")
                          : json(nullptr)},
        {"approved", stageQtyCellView(line, fieldOf(line, "approved_qty"),
                                      orderStageDelta(line, "sm"), "primary")},
        {"received",
         stageQtyCellView(line, fieldOf(line, "received_qty"), std::nullopt, "received")},
        {"variance", variance ? varianceDisplayView(line, *variance) : json(nullptr)},
    };
    rows.push_back(std::move(row));
  }

  json table = json::object();
  // The title and the empty text must be read before `rows` is moved into the table below; a
  // moved-from json is null and would count as 0.
  table["title"] = "Items (" + std::to_string(rows.size()) + ")";
  table["empty"] = rows.empty() ? json("No items.") : json(nullptr);
  table["legend"] = std::move(legend);
  table["columns"] = std::move(columns);
  table["v2"] = v2;
  table["approved_label"] = approvedLabel;
  table["rows"] = std::move(rows);
  json out = json::object();
  out["items_table"] = std::move(table);
  return out;
}

}  // namespace harvella::web
