// The screen table and the handlers registered for it: every declared
// address reaches the handler declared for it, nothing hides another, every
// template a screen names exists, every template built into the binary
// compiles, and a template names only the toasts of its screen's actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "lib/nav/nav.h"
#include "server/frame.h"
#include "server/page_context.h"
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

TEST(ScreenTable, EveryEmbeddedTemplateCompiles) {
  // An unclosed section would otherwise be a 500 the first time the page opens.
  const auto names = web::templateNames();
  ASSERT_GT(names.size(), 50u);
  for (const auto& name : names) EXPECT_NO_THROW(web::compileTemplate(name)) << name;
}

// A toast id a template carries comes from the view (`toast_ids`, filled by
// the frame from the screen's actions), so the action and its form cannot
// drift apart: each `{{toast_ids.<key>}}` must name an action of the screen
// that has a toast, and no template writes an id by hand.
TEST(ScreenTable, TemplatesNameOnlyTheToastsOfTheirScreensActions) {
  static const std::regex kReference(R"(\{\{\s*toast_ids\.([a-z0-9_]+)\s*\}\})");
  static const std::regex kLiteral(R"re(data-hv-progress-id="[^{"])re");
  for (const auto& name : web::templateNames())
    EXPECT_FALSE(std::regex_search(web::templateSource(name), kLiteral))
        << name << " writes a progress toast id by hand; take it from toast_ids";
  size_t references = 0;
  for (const auto& h : web::screenHandlers()) {
    const auto ids = web::toastIdsOf(h);
    for (const auto& t : h.templates) {
      const std::string text = web::templateSource(t);
      for (std::sregex_iterator it(text.begin(), text.end(), kReference), end; it != end; ++it) {
        ++references;
        EXPECT_TRUE(ids.contains((*it)[1].str()))
            << h.id << ": " << t << " names toast_ids." << (*it)[1].str()
            << ", which no action of the screen has";
      }
    }
  }
  EXPECT_GT(references, 0u);
}

// A piece answers an htmx request that targets its element with that
// template alone, swapped in place of the element: the template must be the
// element itself, with the id the request names.
TEST(ScreenTable, EveryPieceIsTheElementItsTargetNames) {
  for (const auto& h : web::screenHandlers())
    for (const auto& [id, t] : h.pieces) {
      SCOPED_TRACE(h.id + ": " + id + " → " + t);
      EXPECT_NE(std::find(h.templates.begin(), h.templates.end(), t), h.templates.end());
      const std::regex root("^\\s*<[a-z]+ id=\"" + id + "\"");
      EXPECT_TRUE(std::regex_search(web::templateSource(t), root));
    }
}

TEST(ScreenTable, ToastKeysFollowTheActionPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "self"},
      {":id", "id"},
      {":id/approve", "id_approve"},
      {"am-approve", "am_approve"},
      {"sync-area-managers", "sync_area_managers"},
  };
  for (const auto& [sub, key] : cases) EXPECT_EQ(web::toastKey(sub), key) << sub;
}

}  // namespace
}  // namespace harvella
