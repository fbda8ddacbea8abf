// What every screen handler sees and returns. A handler builds a view model
// (plain JSON) for its template; the frame puts it inside the layout.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/nav.h"
#include "server/app.h"
#include "server/http.h"
#include "server/web_session.h"

namespace harvella::web {

class Assets;

struct PageContext {
  App& app;
  Assets& assets;
  const http::Request& req;
  http::Response& res;
  const Viewer& viewer;
  const RouteMatch& match;
  std::string csrf;
  const nlohmann::json& user() const { return viewer.user; }
};

struct PageView {
  std::string title;
  std::string templ;  // template name; its view model is `view`
  nlohmann::json view = nlohmann::json::object();
  int status = 200;
};

// A page handler may throw this when a read it needs failed: the frame then
// shows the page header with the "Failed to load …" toast.
struct PageLoadError : std::runtime_error {
  PageLoadError(std::string key, const std::string& message)
      : std::runtime_error(message), key(std::move(key)) {}
  std::string key;
};

using PageHandler = std::function<PageView(PageContext&)>;
// POST actions answer with a redirect or a fragment; they write the response.
using ActionHandler = std::function<void(PageContext&)>;

struct PageEntry {
  std::string path;     // a route path of lib/nav ("/master/items", "/orders/:id")
  std::string loadKey;  // the name in "Failed to load …"
  PageHandler handler;
};

struct ActionEntry {
  std::string path;     // the POST's path; ":name" segments are parameters
  std::string pageKey;  // the page whose guard the action passes ("" = any signed-in user)
  ActionHandler handler;
};

// A piece of a screen fetched by htmx (a dialog, a table): answered without
// the layout. `handler` returns the markup.
struct FragmentEntry {
  std::string path;     // ":name" segments are parameters
  std::string pageKey;  // the page whose guard the fragment passes
  std::function<std::string(PageContext&)> handler;
};

// Every built screen, fragment and action registers here (pages/registry.cpp).
const std::vector<PageEntry>& pageEntries();
const std::vector<FragmentEntry>& fragmentEntries();
const std::vector<ActionEntry>& actionEntries();

// htmx answers: a toast (replacing the toast of the same id) and events for
// the page ("items-changed" makes the items table reload).
void triggerToast(http::Response& res, const std::string& kind, const std::string& title,
                  const std::string& description = {}, const std::string& id = {},
                  const std::vector<std::string>& events = {});

}  // namespace harvella::web
