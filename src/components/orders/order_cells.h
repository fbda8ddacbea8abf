// The quantity pieces of the order item tables, as views for the partials
//   components/orders/stage_qty_cell    {stage_qty: {...}}
//   components/orders/variance_display  {variance: {...}}
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "lib/items/item_row.h"

namespace harvella::web {

// A quantity at one stage of an order, with what that stage did to the line.
// `line` carries the pack data to show it by (projected from the master item
// by the caller), `value` is in base units.
//   empty      no value (null, missing, blank text) and the line not removed
//              at this stage: `text` is the empty label
//   text       "3 Box" for a packed line, else the number ("12.5")
//   struck     removed at this stage (the number is struck through, muted)
//   base_line  "= 120 Pcs" under a packed value above 0 when the hint is on
//   tone       "default", "muted", "primary", "received" (others: "default");
//              "muted" when struck
//   pill       the stage's change (components/history/diff_pill), or null
//              for none or "unchanged"
nlohmann::json stageQtyCellView(const nlohmann::json& line, const nlohmann::json& value,
                                const std::optional<StageDelta>& delta,
                                std::string_view tone = "default", bool showBaseHint = true,
                                std::string_view emptyLabel = "—");

// A signed receipt variance in base units.
//   zero       true for 0 or a non-number (`text` is then "0")
//   kind       "over" (green) or "short" (rose)
//   text       "+5 Kg", "−40 Pcs" (U+2212)
//   pack_line  "= −1 Box" for a packed line, else null
nlohmann::json varianceDisplayView(const nlohmann::json& line, const nlohmann::json& delta);

}  // namespace harvella::web
