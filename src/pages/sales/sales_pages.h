// The sales screens: the list of recorded sales (/sales) and the manual
// entry (/sales/new).
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pages/page.h"
#include "services/pos_reads.h"

namespace harvella::api {
class Records;
}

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

// The branches a person may record sales for (active, in their scope, by
// name) and the chosen one (`wanted` when among them, else the first; null
// without any).
struct SaleBranches {
  std::vector<nlohmann::json> branches;
  nlohmann::json branch;
};
SaleBranches readSaleBranches(api::Records& r, const nlohmann::json& user,
                              const std::string& wanted);

// The line configurator of one SKU.
nlohmann::json posLineView(const sales::LineSetup& setup);

PageView salesListPage(PageContext& ctx);
PageView saleNewPage(PageContext& ctx);
void recordSaleAction(PageContext& ctx);
PageView posSalePage(PageContext& ctx);
std::string posLineFragment(PageContext& ctx);
void recordPosSaleAction(PageContext& ctx);

}  // namespace harvella::web
