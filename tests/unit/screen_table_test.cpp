// The screen table and the handlers registered for it: every declared
// address reaches the handler declared for it, nothing hides another, and
// every template a screen names exists.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "lib/nav/nav.h"
#include "pages/page.h"
#include "server/frame.h"
#include "server/templates.h"

namespace harvella {
namespace {

// A concrete path for a pattern: each ":name" becomes a sample id.
std::string concrete(const std::string& pattern) {
  return std::regex_replace(pattern, std::regex(":[a-z_]+"), "x1y2");
}

TEST(ScreenTable, EveryDeclaredRouteDispatchesToItself) {
  const auto routes = declaredRoutes();
  ASSERT_FALSE(routes.empty());
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& r : routes) {
    SCOPED_TRACE(r.method + " " + r.pattern);
    EXPECT_TRUE(seen.emplace(r.method, r.pattern).second) << "declared twice";
    auto target = dispatchTarget(r.method, concrete(r.pattern));
    ASSERT_TRUE(target.has_value());
    // Another route answering this address would shadow this one.
    EXPECT_EQ(target->pattern, r.pattern);
    EXPECT_EQ(target->kind, r.kind);
    EXPECT_EQ(target->screenId, r.screenId);
  }
}

TEST(ScreenTable, EveryScreenHasAPageOrActionsAndUniqueIdsAndPaths) {
  std::set<std::string_view> ids, paths;
  for (const auto& s : SCREENS) {
    EXPECT_TRUE(ids.insert(s.id).second) << s.id;
    EXPECT_TRUE(paths.insert(s.path).second) << s.path;
    if (s.access == Access::Page) {
      EXPECT_TRUE(isPageKey(s.pageKey)) << s.id;
    }
    EXPECT_FALSE(s.title.empty()) << s.id;
  }
  for (const auto& h : web::screenHandlers()) {
    EXPECT_NE(screenById(h.id), nullptr) << h.id;
    for (const auto& t : h.templates) EXPECT_TRUE(web::hasTemplate(t)) << h.id << ": " << t;
  }
  // A screen without handlers still opens (its placeholder).
  EXPECT_EQ(dispatchTarget("GET", "/master/recipes")->kind, "page");
  EXPECT_EQ(dispatchTarget("GET", "/orders/abc")->screenId, "order_detail");
}

TEST(ScreenTable, FixedAddressesWinOverParameters) {
  struct Case {
    const char* method;
    const char* path;
    const char* pattern;  // nullptr: nothing answers
  };
  const Case cases[] = {
      {"GET", "/master/items/new", "/master/items/new"},
      {"GET", "/master/items/abc/edit", "/master/items/:id/edit"},
      {"POST", "/master/items/abc", "/master/items/:id"},
      {"POST", "/master/users/invite", "/master/users/invite"},
      {"POST", "/master/users/sync-drivers", "/master/users/sync-drivers"},
      {"POST", "/master/users/u1", "/master/users/:id"},
      {"GET", "/transfers/new", "/transfers/new"},
      {"GET", "/transfers/t1", "/transfers/:id"},
      {"GET", "/master/items/", "/master/items"},
      {"POST", "/master/recipes", nullptr},  // no action declared
      {"GET", "/logout", nullptr},           // an action only
      {"GET", "/master/itemz", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto target = dispatchTarget(c.method, c.path);
    if (!c.pattern) {
      EXPECT_FALSE(target.has_value());
      continue;
    }
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->pattern, c.pattern);
  }
}

}  // namespace
}  // namespace harvella
