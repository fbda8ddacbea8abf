// Test support, served only with HARVELLA_DEMO_ROUTES=1: the components page
// and the route that raises a workflow event through its real notify
// function. Without it both addresses answer 404.
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "lib/people/permissions.h"
#include "pages/demo/components_demo.h"
#include "pages/notifications/notify_demo.h"
#include "pages/screens.h"
#include "server/app.h"

namespace harvella::web {

namespace {

void requireDemoRoutes() {
  const char* demo = std::getenv("HARVELLA_DEMO_ROUTES");
  if (!demo || std::string(demo) != "1") throw NotFoundError("Not found");
}

PageView demoComponentsPage(PageContext& ctx) {
  requireDemoRoutes();
  return componentsDemoPage(ctx);
}

void demoNotifyAction(PageContext& ctx) {
  requireDemoRoutes();
  const bool ok = raiseDemoEvent(ctx.app.db(), ctx.req.param("event"), ctx.req.param("branch_id"));
  ctx.res.json(ok ? 200 : 400, {{"ok", ok}});
}

bool adminOnly(const nlohmann::json& user) { return isAdmin(user); }

}  // namespace

ScreenList demoScreens() {
  return {
      {.id = "demo_components",
       .page = demoComponentsPage,
       .templates = {"pages/demo/components_demo"}},
      {.id = "demo_notify",
       .actions = {{.sub = "", .handler = demoNotifyAction, .allowed = adminOnly}}},
  };
}

}  // namespace harvella::web
