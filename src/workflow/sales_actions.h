// The actions that record a sale or correct a branch's stock: each creates
// one record and moves stock in one unit of work, and a repeat of the same
// form (its one-time key) answers with the first result.
//
// A manual sales entry reads the branch, the items and combos it names and
// their balances (locked) inside its transaction, decides with
// sales::planManualSale, allocates "SAL-{Riyadh date}-{seq}" from the chain's
// counter, writes the sale and its "Sales" movements, and after the commit
// logs the audit line. An adjustment does the same with
// stock::planAdjustment, the "ADJ" counter and `notifyAdjustmentCreated`.
//
// Refusals (nothing written): UserError with the screen's texts,
// ForbiddenError for a person who may not record for the branch. Storage
// failures raise api::DbError.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "lib/sales/manual_sale.h"
#include "lib/stock/adjustment.h"

namespace harvella::api {
class Db;
}

namespace harvella::workflow {

struct CreateContext {
  api::Db& db;
  const nlohmann::json& user;  // the signed-in profile
  std::string formKey{};       // the form's one-time key (empty: none)
};

// The committed record, and whether this post repeated an earlier one.
struct CreateResult {
  nlohmann::json record;
  bool repeated = false;
};

// Records a manual sales entry for `branchId`. The branch must be active and
// in the user's scope; every posted item and combo must exist and be active.
CreateResult recordManualSale(const CreateContext& ctx, const std::string& branchId,
                              const sales::PostedSale& posted);

// Applies a stock adjustment. Administrators only.
CreateResult applyAdjustment(const CreateContext& ctx, const stock::PostedAdjustment& posted);

}  // namespace harvella::workflow
