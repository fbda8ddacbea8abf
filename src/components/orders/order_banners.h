// The two banners of an order's detail page, as view models for the partials
// components/orders/variance_banner and components/orders/unavailable_banner.
// Each takes the stored order and is null when there is nothing to say.
#pragma once

#include <nlohmann/json.hpp>

namespace harvella::web {

// {"variance_banner": ...} — shown once the order has `received_at` and its
// lines have a receipt variance (legacy orders too):
//   title, pill, text
//   tiles    [{label, tone ("red", "amber", "violet"), lines ("1 line"), qty ("6 units")}]
//            one per kind with a count above 0
//   groups   [{title, rows: [text], more: "+ 2 more — see items table below" or null}]
//            at most 5 rows each
//   acknowledged  "Acknowledged by x — \"notes\"" when `variance_acknowledged_at` is set, else null
nlohmann::json varianceBannerView(const nlohmann::json& order);

// {"unavailable_banner": ...} — the lines the branch wanted that will not be
// sent (lib/orders/order_variance.h):
//   heading  "2 items marked Unavailable", pill, text
//   rows     [{name, name_ar, detail ("· CODE · requested 12 Pcs"), by ("by Area Manager")}]
nlohmann::json unavailableBannerView(const nlohmann::json& order);

}  // namespace harvella::web
