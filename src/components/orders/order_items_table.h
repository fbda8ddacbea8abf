// The item matrix of an order's detail page: each line's quantity at every
// stage, what each review did to it and what arrived. View for the partial
// components/orders/order_items_table.
#pragma once

#include <nlohmann/json.hpp>

#include "lib/items/pack_units.h"

namespace harvella::web {

// {"items_table": {...}}:
//   title    "Items ({n})"
//   legend   [{label, tone}]: "Requested", "AM Revised" (v2 only), "SM Approved"
//            (v2) or "Approved" (legacy), "Received"
//   columns  [{label, numeric}] in the order of the row cells
//   v2       whether the "AM Revised" column shows
//   rows     [{index, tint ("removed", "short", "over", "unavailable" or
//            null), identity {cell}, unit, requested, am_revised, approved,
//            received ({stage_qty}), variance ({variance} or null before
//            receipt)}]
//   empty    "No items." when the order has no lines, else null
// `masters` are the `items` rows of the lines by id: a packed master item's
// pack data is shown over the line's snapshot (the line's own pack unit and
// size win when set). Display only; the order is not changed.
nlohmann::json orderItemsTableView(const nlohmann::json& order, const ItemsById& masters);

// The line as the table shows it: when its master item is packed,
// `is_packed` true and each of `pack_unit`, `pack_unit_ar`,
// `pieces_per_pack` from the line when set there, else from the master.
// Otherwise the line unchanged.
nlohmann::json projectMasterPack(const nlohmann::json& line, const ItemsById& masters);

}  // namespace harvella::web
