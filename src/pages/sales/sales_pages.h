// The sales screens: the list of recorded sales (/sales) and the manual
// entry (/sales/new).
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pages/page.h"

namespace harvella::web {

// A row of the list: the reference, "{branch} · {mode} · {period}" and
// "{n} items".
nlohmann::json saleListRow(const nlohmann::json& sale);

// The entry's item rows: name, "{code} · {unit}", the on-hand figure and the
// texts the client-side search matches.
nlohmann::json saleItemRows(const std::vector<nlohmann::json>& items,
                            const std::map<std::string, double>& onHand);
// The offered combos (active, with components) with their components text
// and Max.
nlohmann::json saleComboRows(const std::vector<nlohmann::json>& combos,
                             const std::map<std::string, double>& onHand);

PageView salesListPage(PageContext& ctx);
PageView saleNewPage(PageContext& ctx);
void recordSaleAction(PageContext& ctx);

}  // namespace harvella::web
