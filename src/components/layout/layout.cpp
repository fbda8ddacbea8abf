/*
 * Builds the frame around a page: layoutView() gathers what the frame shows for a user and path, a
 * template turns it into HTML around the page's markup, and renderDocument() wraps that with asset
 * addresses and toasts. A full page load goes through renderInLayout(), an htmx swap of the page
 * area through renderPageArea(), and both use the same view. The sidebar markup and the palette
 * JSON are kept for the life of the process and shared between requests.
 */
#include "components/layout/layout.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/clock.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/nav/nav.h"
#include "lib/people/display_names.h"
#include "lib/people/permissions.h"
#include "server/assets.h"
#include "server/templates.h"

namespace harvella::web {

using nlohmann::json;

// A plain dump would let "</script>" inside a text end the script block early, so text bound for
// such a block has to come through here.
std::string scriptJson(const json& j) { return scriptSafeJson(j.dump()); }

json assetUrls(Assets& a) {
  return {{"bootstrap_css", a.url("bootstrap", "css/bootstrap.min.css")},
          {"bootstrap_js", a.url("bootstrap", "js/bootstrap.bundle.min.js")},
          {"icons_css", a.url("icons", "bootstrap-icons.min.css")},
          {"htmx_js", a.url("htmx", "htmx.min.js")},
          {"app_css", a.url("public", "app.css")},
          {"pack_units_js", a.url("public", "pack_units.js")},
          {"app_js", a.url("public", "app.js")},
          {"forms_js", a.url("public", "forms.js")},
          {"pwa_css", a.url("public", "pwa.css")},
          {"pwa_js", a.url("public", "pwa.js")},
          {"push_js", a.url("public", "push.js")},
          {"live_js", a.url("public", "live_alerts.js")}};
}

json clockView() { return {{"time", formatSaudi(now())}}; }

std::string userInitial(const json& user) {
  auto first = [](const std::string& s) { return firstCharacter(trimView(s)); };
  std::string i;
  if (user.is_object() && user.contains("full_name") && user["full_name"].is_string())
    i = first(user["full_name"].get<std::string>());
  if (i.empty() && user.is_object() && user.contains("email") && user["email"].is_string())
    i = first(user["email"].get<std::string>());
  return i.empty() ? "U" : i;
}

namespace {

// The command palette's entries do not change while the server runs.
const std::string& paletteJson() {
  // C++ runs this initialiser once, even when first requests arrive together; later calls only
  // read the text, so the entries must not depend on the user.
  static const std::string text = scriptJson(paletteEntries());
  return text;
}

// The sidebar as HTML. It depends only on the role and on which of its
// entries the path makes active, so each such pair is rendered once and kept.
const std::string& navHtml(const json& user, const std::string& path) {
  const std::vector<NavSection> sections = getNavForUser(user);
  // The key is the role, a bar and one digit per entry: a role r with three entries, the second
  // active, gives "r|010". Anything else the sidebar comes to depend on must join the key, or one
  // user's markup would be served to another.
  std::string key = getAppRole(user).value_or("");
  key += '|';
  for (const auto& section : sections)
    for (const auto& item : section.items) key += isNavItemActive(item, path) ? '1' : '0';

  static std::shared_mutex mutex;
  static std::map<std::string, std::string, std::less<>> cache;
  {
    // Lookups share the lock, so readers don't hold each other up. The returned reference outlives
    // the lock because std::map keeps its nodes in place on insertion and nothing here erases or
    // changes them.
    std::shared_lock lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  json nav = json::array();
  for (const auto& section : sections) {
    json items = json::array();
    for (const auto& item : section.items)
      items.push_back({{"label", item.label},
                       {"path", item.path},
                       {"icon", item.icon},
                       {"active", isNavItemActive(item, path)}});
    nav.push_back({{"group", section.group}, {"heading", section.heading}, {"items", items}});
  }
  // Rendered with no lock held, so two threads may both build a missing sidebar; try_emplace()
  // keeps the first and drops the other.
  std::string html = render("components/layout/nav", {{"nav", std::move(nav)}});
  std::unique_lock lock(mutex);
  return cache.try_emplace(std::move(key), std::move(html)).first->second;
}

}  // namespace

json layoutView(const json& user, const std::string& path) {
  std::string name;
  if (user.contains("full_name") && user["full_name"].is_string())
    name = user["full_name"].get<std::string>();
  // A name that is empty or only spaces gives way to the e-mail; without a text e-mail it stays as
  // it is.
  if (name.find_first_not_of(' ') == std::string::npos && user.contains("email") &&
      user["email"].is_string())
    name = user["email"].get<std::string>();
  // The bell and push alerts work for a person with an e-mail: direct
  // notifications, read marks and devices are keyed by it.
  const bool hasEmail = user.contains("email") && user["email"].is_string() &&
                        !user["email"].get<std::string>().empty();
  return {{"nav_html", navHtml(user, path)},
          {"bell", hasEmail},
          // A driver's windows hear of new jobs as they are assigned.
          {"live_alerts", hasEmail && isDriver(user)},
          {"user",
           {{"initial", userInitial(user)},
            {"name", name},
            {"role_label", getRoleLabel(user)},
            {"has_email", hasEmail}}},
          {"clock", clockView()},
          {"palette_json", paletteJson()}};
}

std::string renderDocument(Assets& assets, const DocumentParts& parts, const std::string& body) {
  return renderWith("components/layout/document",
                    {{"title", parts.title},
                     {"csrf", parts.csrf},
                     {"assets", assetUrls(assets)},
                     {"flash_json", scriptJson(parts.flash)},
                     {"body_class", parts.bodyClass}},
                    {{"body", body}});
}

std::string renderInLayout(Assets& assets, const DocumentParts& parts, const json& user,
                           const std::string& path, const std::string& contentHtml) {
  // The token is added here since layoutView() carries none, while renderDocument() takes it from
  // parts for the document template.
  json view = layoutView(user, path);
  view["csrf"] = parts.csrf;
  return renderDocument(assets, parts,
                        renderWith("components/layout/layout", view, {{"content", contentHtml}}));
}

std::string renderPageArea(const json& user, const std::string& path,
                           const std::string& contentHtml) {
  return renderWith("components/layout/page_area", layoutView(user, path),
                    {{"content", contentHtml}});
}

}  // namespace harvella::web
