// What every screen handler sees and returns, and how screens register.
//
// A page handler builds a view model (plain JSON) and names its template; the
// frame (server/frame.cpp) puts it inside the layout, or answers its content
// alone when htmx asks for a target. Fragments (htmx pieces: dialogs, tables)
// return markup rendered from a template. Actions (POST) answer through the
// helpers below. All of them report failure by throwing the errors of
// base/errors.h (UserError, ConflictError, NotFoundError, ForbiddenError); the
// frame answers those in one way for every screen.
//
// This is the web layer's side of the contract: the frame reads these types
// and never names a page. The handlers themselves are registered by the
// pages' registration root (pages/registry.cpp), one file per area.
#pragma once
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/http.h"

namespace harvella {
class App;
}

namespace harvella::web {

class Assets;

struct PageContext {
  App& app;
  Assets& assets;
  const http::Request& req;
  http::Response& res;
  const nlohmann::json& viewer;  // the signed-in person's users row (null when signed out)
  std::map<std::string, std::string> params;  // the path's ":name" segments
  std::string csrf;
  // The toast ids of the screen's actions, by action key (see toastKey); the
  // frame puts them into every page's view as `toast_ids`, and a fragment
  // that draws an action's form adds them to its own view.
  nlohmann::json toastIds = nlohmann::json::object();

  const nlohmann::json& user() const { return viewer; }
  // A path parameter; empty when the route has none of that name.
  std::string param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
  // True when htmx asked for a piece of the page (HX-Request with HX-Target;
  // a history restore wants the whole page).
  bool wantsFragment() const {
    return req.header("hx-request") == "true" && !req.header("hx-target").empty() &&
           req.header("hx-history-restore-request") != "true";
  }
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
using FragmentHandler = std::function<std::string(PageContext&)>;
// POST actions answer with a toast and events, a redirect or a fragment.
using ActionHandler = std::function<void(PageContext&)>;
// Re-renders an action's form from the posted values with the messages of a
// refused save beside their fields (the dialog stays open).
using FormRenderer =
    std::function<std::string(PageContext&, const std::map<std::string, std::string>& fieldErrors)>;

struct FragmentDef {
  std::string sub;  // relative to the screen's path: "new", ":id/edit"
  FragmentHandler handler;
  // A file to download: the handler returns its bytes and sets the type and
  // the Content-Disposition itself (downloadAnswer).
  bool download = false;
};

struct ActionDef {
  std::string sub{};  // "" = the screen's own path
  ActionHandler handler{};
  FormRenderer form = nullptr;        // set for dialog forms: a refusal re-renders it (422)
  std::string toastId{};              // the toast a failure replaces (the progress toast)
  std::string failurePrefix{};        // put before a storage failure's message ("Save failed: ")
  std::vector<std::string> events{};  // sent with a failure too, so the screen's lists refresh
  // Who may run it, beyond the screen's guard; null: whoever opens the screen.
  std::function<bool(const nlohmann::json& user)> allowed = nullptr;
  // What the guard answers (403, the toast's title) when it refuses this
  // action; empty: the generic refusal. The screen's GET keeps the generic one.
  std::string refusal{};
};

// The key under which an action's toast id reaches the view (`toast_ids`):
// its path relative to the screen with every run of other characters than
// letters and digits as one "_", and "self" for the screen's own path
// ("" → "self", ":id" → "id", ":id/approve" → "id_approve", "am-approve" →
// "am_approve").
std::string toastKey(const std::string& sub);

// The handlers of one screen of the table in lib/nav/nav.h, by its id.
struct ScreenHandlers {
  std::string id{};
  PageHandler page = nullptr;            // null: the screen shows "Not available yet"
  std::vector<std::string> templates{};  // every template the screen renders (checked by a test)
  std::vector<FragmentDef> fragments{};
  std::vector<ActionDef> actions{};
  // Pieces of the page that htmx fetches by their element's id: a GET of
  // the page targeting that id is answered with that template alone,
  // rendered from the page's view (the template is the element itself).
  std::vector<std::pair<std::string, std::string>> pieces{};
};
using ScreenList = std::vector<ScreenHandlers>;

// The toast ids of a screen's actions by toastKey (actions without one are
// left out).
nlohmann::json toastIdsOf(const ScreenHandlers& screen);

// Every built screen. Defined by the pages' registration root
// (pages/registry.cpp), which gathers the registration of each area.
const ScreenList& screenHandlers();

// htmx answers: a toast (replacing the toast of the same id) and events for
// the page ("items-changed" makes the items table reload).
void triggerToast(http::Response& res, const std::string& kind, const std::string& title,
                  const std::string& description = {}, const std::string& id = {},
                  const std::vector<std::string>& events = {});

// A successful dialog save: the toast, the events, and the dialog closes
// (nothing is swapped).
void closeDialogWith(http::Response& res, const std::string& title, const std::string& description,
                     const std::string& toastId, std::vector<std::string> events);

// After a post: htmx follows the HX-Redirect header, a plain form a 303.
void goAfterPost(PageContext& ctx, const std::string& to);

// A step that leaves the screen where it was, answered with the changed piece:
// htmx swaps `markup` for the element `targetId` and shows the success toast
// (`toastId`, replacing the step's progress toast) with `events`; a plain
// form post goes back to `to` with the toast as a flash.
void answerWithPiece(PageContext& ctx, const std::string& targetId, std::string markup,
                     const std::string& toast, const std::string& toastId, const std::string& to,
                     const std::vector<std::string>& events = {});

}  // namespace harvella::web
