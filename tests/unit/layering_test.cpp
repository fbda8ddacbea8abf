// The direction of the source tree's dependencies, read from the include
// lines of every file under src/: each folder may include only the folders
// below it, so a domain rule cannot start reading the database and the data
// layer cannot start depending on screens.
//
//   server → pages → components, workflow → services → api, lib → base
//
// Pages and components reach the web layer only through its interface headers
// (the request, the application, the session, templates and assets); only
// the registration root wires pages into the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifndef HARVELLA_SOURCE_DIR
#error "HARVELLA_SOURCE_DIR must name the checkout"
#endif

namespace fs = std::filesystem;

namespace {

// What each layer may include besides itself.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"base", {}},
    {"api", {"base"}},
    {"lib", {"base"}},
    {"services", {"api", "lib", "base"}},
    {"workflow", {"services", "api", "lib", "base"}},
    {"components", {"lib", "base"}},
    {"pages", {"components", "workflow", "services", "api", "lib", "base"}},
    {"server", {"pages", "components", "workflow", "services", "api", "lib", "base"}},
};

// The web layer's interface: what a screen handler or a screen piece needs
// from the server to read its request and render its answer.
const std::set<std::string> kWebInterface = {
    "server/app.h",       "server/http.h",   "server/web_session.h",
    "server/templates.h", "server/assets.h", "server/page_context.h",
};

// The files of the server that may name pages: the registration root.
const std::set<std::string> kPageRoots = {"server/app.cpp", "server/routes.cpp", "server/main.cpp"};

// Edges that exist today and are being taken out; nothing may be added here.
const std::set<std::pair<std::string, std::string>> kPending = {};

struct Edge {
  std::string from;  // relative to src/
  std::string to;
  int line;
};

std::string layerOf(const std::string& path) {
  const auto slash = path.find('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::vector<Edge> includeEdges(const fs::path& src) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Edge> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string from = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
      ++n;
      std::smatch m;
      if (std::regex_search(text, m, kInclude)) out.push_back({from, m[1].str(), n});
    }
  }
  return out;
}

// Why the edge is refused, or "" when it may stand.
std::string refusal(const Edge& e) {
  const std::string from = layerOf(e.from), to = layerOf(e.to);
  if (from.empty() || to.empty()) return "";  // the precompiled header, a system-style path
  if (!fs::exists(fs::path(HARVELLA_SOURCE_DIR) / "src" / e.to)) return "";  // not ours
  if (kPending.contains({e.from, e.to})) return "";
  if (from == to) return "";
  const auto allowed = kMayInclude.find(from);
  if (allowed == kMayInclude.end()) return "an unknown folder \"" + from + "\" includes " + e.to;
  if ((from == "pages" || from == "components") && kWebInterface.contains(e.to)) return "";
  if (from == "server" && to == "pages" && !kPageRoots.contains(e.from))
    return "only the registration root may name pages";
  if (!allowed->second.contains(to)) return from + " may not include " + to;
  return "";
}

}  // namespace

TEST(LayeringTest, IncludesPointDownOnly) {
  const fs::path src = fs::path(HARVELLA_SOURCE_DIR) / "src";
  const auto edges = includeEdges(src);
  ASSERT_GT(edges.size(), 100u) << "no include lines read under " << src;
  for (const auto& e : edges) {
    const std::string why = refusal(e);
    EXPECT_TRUE(why.empty()) << e.from << ":" << e.line << " includes \"" << e.to << "\": " << why;
  }
}

TEST(LayeringTest, TheRulesRefuseEdgesThatPointUp) {
  struct Case {
    Edge edge;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{"lib/stock/stock.cpp", "api/records.h", 1}, true},
      {{"api/db.cpp", "lib/people/permissions.h", 1}, true},
      {{"base/text.cpp", "api/errors.h", 1}, true},
      {{"services/notifier.cpp", "workflow/step.h", 1}, true},
      {{"components/common/components.cpp", "api/db.h", 1}, true},
      {{"components/common/components.cpp", "pages/page.h", 1}, true},
      {{"server/http_codec.cpp", "pages/page.h", 1}, true},
      {{"server/frame.cpp", "pages/page.h", 1}, true},
      {{"server/frame.cpp", "pages/demo/components_demo.h", 1}, true},
      {{"components/stock/on_hand_stock.cpp", "services/on_hand_stock.h", 1}, true},
      {{"components/common/components.cpp", "server/page_context.h", 1}, false},
      {{"pages/orders/order_detail.cpp", "server/frame.h", 1}, true},
      {{"workflow/step.cpp", "services/audit_log.h", 1}, false},
      {{"pages/orders/order_detail.cpp", "server/http.h", 1}, false},
      {{"lib/orders/order_flow.cpp", "base/text.h", 1}, false},
      {{"server/app.cpp", "pages/page.h", 1}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!refusal(c.edge).empty(), c.refused) << c.edge.from << " → " << c.edge.to;
}

TEST(LayeringTest, PendingEdgesStillExist) {
  // An edge taken out must leave the list too, so that it cannot come back.
  const auto edges = includeEdges(fs::path(HARVELLA_SOURCE_DIR) / "src");
  for (const auto& [from, to] : kPending) {
    bool found = false;
    for (const auto& e : edges) found = found || (e.from == from && e.to == to);
    EXPECT_TRUE(found) << from << " no longer includes " << to << ": remove it from kPending";
  }
}
