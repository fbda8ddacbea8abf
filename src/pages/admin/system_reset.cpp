/*
 * Draws the System Reset page and runs the reset posted from it. Page and answer share one view
 * builder, which takes the lists of tables and the confirm phrase from the reset code, so the
 * screen cannot drift from what that code declares.
 */
#include "pages/admin/system_reset.h"

#include "components/common/components.h"
#include "lib/setup/system_reset.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "workflow/system_reset.h"

namespace harvella::web {

using nlohmann::json;

namespace {

json resetPageView(PageContext& ctx) {
  json cleared = json::array(), extra = json::array(), kept = json::array();
  // Tables not marked `listed` are cleared too; they go under `also_cleared`.
  for (const auto& t : clearedTables())
    (t.listed ? cleared : extra).push_back(std::string(t.label));
  for (auto label : preservedLabels()) kept.push_back(std::string(label));
  json view =
      pageHeader("System Reset", "Clear all test data and start fresh — master data is preserved",
                 "bi-exclamation-octagon");
  view["cleared"] = std::move(cleared);
  view["also_cleared"] = std::move(extra);
  view["preserved"] = std::move(kept);
  view["phrase"] = std::string(kResetPhrase);
  view["script"] = ctx.assets.url("public", "admin_tools.js");
  return view;
}

}  // namespace

PageView systemResetPage(PageContext& ctx) {
  return {"System Reset", "pages/admin/system_reset", resetPageView(ctx)};
}

void systemResetAction(PageContext& ctx) {
  const auto outcome = resetSystem(ctx.app.db(), ctx.user(), ctx.req.formField("confirm_phrase"));
  // The result card gets the page's whole view plus `result`, so its template can use the same
  // keys.
  json view = resetPageView(ctx);
  view["result"] = resetResultView(outcome);
  answerWithPiece(
      ctx, "reset-result", render("pages/admin/reset_result", view),
      "System reset complete · " + std::to_string(outcome.totalCleared) + " records cleared",
      "system-reset", "/admin/system-reset");
}

}  // namespace harvella::web
