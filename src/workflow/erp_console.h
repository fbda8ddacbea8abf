// The ERP console's operations, as server code for administrators only:
// the connection test, the stock item matcher, the items export and the
// sales SKU matcher. Each reads the console's settings, talks to the ERP
// through services/erp_client (never while a transaction is open) and, for
// an applied match, writes every link in one transaction recomputed on the
// stored rows. A business failure is a result with `ok` false and `error`
// (and `timed_out` when the ERP was too slow); anyone who is not an
// administrator gets ForbiddenError. They are also the server functions of
// the same names (POST /functions/v1/<name>).
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "lib/erp/matching.h"
#include "lib/erp/settings.h"
#include "lib/push/endpoint.h"

namespace harvella::api {
class Db;
class FunctionRegistry;
}  // namespace harvella::api

namespace harvella::erp {

struct ErpEnv {
  api::Db& db;
  ErpServerSettings server;
  push::Resolver resolve = push::resolveHost;
};

// ok, server_version, user_id, database; or ok false with error.
nlohmann::json odooTestConnection(const ErpEnv& env, const nlohmann::json& user);
nlohmann::json odooMatchProducts(const ErpEnv& env, const nlohmann::json& user, MatchBy by,
                                 bool dryRun, bool overwrite);
nlohmann::json odooMatchSalesSkus(const ErpEnv& env, const nlohmann::json& user, bool dryRun,
                                  bool overwrite);
// The CSV text (header and one row per item).
std::string exportItemsForOdoo(const ErpEnv& env, const nlohmann::json& user);

void registerErpFunctions(api::FunctionRegistry& registry, api::Db& db,
                          const ErpServerSettings& server);

}  // namespace harvella::erp
