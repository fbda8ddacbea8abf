/*
 * Runs the ERP console's operations for administrators, both as direct calls and as registered
 * server functions. Each direct call checks the role first. The connection test and the two
 * matchers then log in to the ERP and turn an ErpFailure into a result; other exceptions pass
 * through to the caller. The registered functions check the role themselves, so a refusal there is
 * a 403 answer and not a ForbiddenError.
 */
#include "workflow/erp_console.h"

#include <spdlog/spdlog.h>

#include "api/db.h"
#include "api/functions.h"
#include "base/errors.h"
#include "lib/erp/items_csv.h"
#include "lib/people/permissions.h"
#include "services/erp_client.h"
#include "services/erp_links.h"
#include "services/erp_settings_store.h"

namespace harvella::erp {

using nlohmann::json;

namespace {

void requireAdmin(const json& user) {
  if (!isAdmin(user)) throw ForbiddenError("Only administrators can use the Odoo console.");
}

// `timed_out` is present only when true, so readers must allow for its absence.
json failure(const ErpFailure& e) {
  json out = {{"ok", false}, {"error", e.what()}};
  if (e.timedOut()) out["timed_out"] = true;
  return out;
}

ErpClient clientFor(const ErpEnv& env) {
  return ErpClient(loadErpConnection(env.db), env.server, env.resolve);
}

// The login comes first because the product call needs its user id. The whole list is fetched
// before it returns, so the matchers start their database work with the ERP calls behind them.
std::vector<ErpProduct> fetchProducts(const ErpEnv& env) {
  auto client = clientFor(env);
  const int64_t uid = client.authenticate();
  return client.allProducts(uid);
}

}  // namespace

// Succeeds only if both the version call and the login do: a failed login drops the version
// already read.
json odooTestConnection(const ErpEnv& env, const json& user) {
  requireAdmin(user);
  try {
    auto client = clientFor(env);
    const std::string version = client.serverVersion();
    const int64_t uid = client.authenticate();
    return {{"ok", true},
            {"server_version", version},
            {"user_id", uid},
            {"database", client.connection().database}};
  } catch (const ErpFailure& e) {
    return failure(e);
  }
}

json odooMatchProducts(const ErpEnv& env, const json& user, MatchBy by, bool dryRun,
                       bool overwrite) {
  requireAdmin(user);
  try {
    const auto products = fetchProducts(env);
    // The last argument means "apply", the opposite of `dryRun`: a dry run passes false and gets
    // the plan alone.
    const auto applied = matchItems(env.db, products, by, overwrite, !dryRun);
    return itemMatchResult(applied.plan, by, dryRun, applied.updated);
  } catch (const ErpFailure& e) {
    return failure(e);
  }
}

json odooMatchSalesSkus(const ErpEnv& env, const json& user, bool dryRun, bool overwrite) {
  requireAdmin(user);
  try {
    const auto products = fetchProducts(env);
    const auto applied = matchSalesSkus(env.db, products, overwrite, !dryRun);
    return skuMatchResult(applied.plan, dryRun, applied.updated);
  } catch (const ErpFailure& e) {
    return failure(e);
  }
}

// Works from the stored items without calling the ERP, so there is no ErpFailure to turn into a
// result.
std::string exportItemsForOdoo(const ErpEnv& env, const json& user) {
  requireAdmin(user);
  return itemsCsv(itemsForExport(env.db));
}

// The registered functions hold `db` by reference, so it must outlive the registry; `server` is
// copied into each of them.
void registerErpFunctions(api::FunctionRegistry& registry, api::Db& db,
                          const ErpServerSettings& server) {
  auto guarded = [&db, server](auto body) {
    return [&db, server, body](const api::FunctionContext& ctx, const json& payload) {
      api::FunctionResult out;
      // A call without a signed-in user goes through the same role check, as a null user.
      const json user = ctx.user ? *ctx.user : json();
      if (!isAdmin(user)) {
        out.status = 403;
        out.body = {{"error", "Only administrators can use the Odoo console."}};
        return out;
      }
      // `resolve` is left out, so these calls use the default push::resolveHost.
      body(ErpEnv{db, server}, user, payload, out);
      return out;
    };
  };
  // Only a real JSON boolean counts. The text "false" or the number 0 gives the fallback, so
  // {"dry_run": "false"} is still a dry run.
  auto flag = [](const json& p, const char* k, bool fallback) {
    return p.contains(k) && p[k].is_boolean() ? p[k].get<bool>() : fallback;
  };
  registry.add("odooTestConnection",
               guarded([](const ErpEnv& env, const json& user, const json&,
                          api::FunctionResult& out) { out.body = odooTestConnection(env, user); }));
  registry.add("odooMatchProducts", guarded([flag](const ErpEnv& env, const json& user,
                                                   const json& p, api::FunctionResult& out) {
                 // A missing `match_by` means "code"; an unknown one is answered with `ok` false
                 // before the ERP is contacted.
                 auto by = parseMatchBy(p.value("match_by", "code"));
                 if (!by) {
                   out.body = {{"ok", false}, {"error", "match_by must be \"code\" or \"name\""}};
                   return;
                 }
                 // An empty payload changes nothing: dry run is on and overwriting off unless the
                 // caller says otherwise.
                 out.body = odooMatchProducts(env, user, *by, flag(p, "dry_run", true),
                                              flag(p, "overwrite", false));
               }));
  registry.add(
      "odooMatchSalesSkus",
      guarded([flag](const ErpEnv& env, const json& user, const json& p, api::FunctionResult& out) {
        out.body =
            odooMatchSalesSkus(env, user, flag(p, "dry_run", true), flag(p, "overwrite", false));
      }));
  registry.add("exportItemsForOdoo", guarded([](const ErpEnv& env, const json& user, const json&,
                                                api::FunctionResult& out) {
                 // CSV goes out as `text` with its own content type, where the other functions
                 // fill the JSON `body`.
                 out.text = exportItemsForOdoo(env, user);
                 out.contentType = "text/csv; charset=utf-8";
               }));
}

}  // namespace harvella::erp
