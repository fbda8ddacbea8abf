// The point-of-sale cart, recorded: one sale with a line per cart line, one
// attribution row per component and the "Sales" movements of what the cart
// consumes, in one unit of work under the form's one-time key.
//
// Inside the transaction it reads the branch (active, in the person's scope),
// the catalog the cart names (SKUs, combo definitions, attached modifiers,
// recipes) and the prices in force on the cart's channel at that branch, and
// decides with sales::planPosSale: nothing priced or chosen by the browser
// is taken on trust. The reference comes from the chain's counter
// ("SAL-{Riyadh date}-{seq}"); a posted one is ignored. A repeat of the key
// (a retry after a time-out whose first call committed, a double click, two
// connections at once) writes nothing and answers the first result.
//
// Registered as the server function `recordSaleWithAttribution` too, whose
// payload carries the key as `form_key` and whose refusals answer
// {"ok": false, "error": …}.
#pragma once

#include <nlohmann/json.hpp>

#include "lib/sales/pos_cart.h"
#include "workflow/sales_actions.h"

namespace harvella::api {
class FunctionRegistry;
}

namespace harvella::workflow {

struct PosSaleResult {
  nlohmann::json sale;
  bool repeated = false;
  // {"ok": true, "attribution_count", "total_revenue", "sale_id", "reference_number"}
  nlohmann::json answer;
};

// Throws UserError (nothing written) for a refused cart or branch,
// ForbiddenError for a person who may not record sales.
PosSaleResult recordSaleWithAttribution(const CreateContext& ctx, const sales::PostedCart& cart);

void registerPosSaleFunction(api::FunctionRegistry& registry, api::Db& db);

}  // namespace harvella::workflow
