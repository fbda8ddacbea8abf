/*
 * Turns the outcome of a screen's action into an answer: htmx requests get headers that steer the
 * page, plain form posts a redirect. closeDialogWith and answerWithPiece set their own swap
 * headers, then hand the toast and the events to triggerToast, which packs both into the one
 * HX-Trigger header.
 */
#include "server/page_context.h"

#include <cctype>

#include "server/web_session.h"

namespace harvella::web {

std::string toastKey(const std::string& sub) {
  std::string key;
  bool gap = false;
  for (const char c : sub) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // The underscore waits for the next letter or digit, so a run at either end leaves nothing:
      // "/a--b/" gives "a_b".
      if (gap && !key.empty()) key += '_';
      key += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return key.empty() ? "self" : key;
}

nlohmann::json toastIdsOf(const ScreenHandlers& screen) {
  nlohmann::json ids = nlohmann::json::object();
  for (const auto& a : screen.actions)
    if (!a.toastId.empty()) ids[toastKey(a.sub)] = a.toastId;
  return ids;
}

void triggerToast(http::Response& res, const std::string& kind, const std::string& title,
                  const std::string& description, const std::string& id,
                  const std::vector<std::string>& events) {
  nlohmann::json trigger = {
      {"hv-toast", {{"kind", kind}, {"title", title}, {"description", description}, {"id", id}}}};
  for (const auto& e : events) trigger[e] = true;
  // An error status set before, such as 422, is kept; anything below 400 becomes 200.
  res.status = res.status >= 400 ? res.status : 200;
  // ASCII only: header values are not reliably UTF-8 on the way.
  res.setHeader("HX-Trigger", trigger.dump(-1, ' ', true));
}

void closeDialogWith(http::Response& res, const std::string& title, const std::string& description,
                     const std::string& toastId, std::vector<std::string> events) {
  events.push_back("hv-modal-close");
  // With no swap the page's markup stays as it is, while htmx still raises the events in
  // HX-Trigger.
  res.setHeader("HX-Reswap", "none");
  triggerToast(res, "success", title, description, toastId, events);
}

void goAfterPost(PageContext& ctx, const std::string& to) {
  // An htmx request would follow a 303 by itself and swap the page it leads to into the current
  // one, so it gets a 200 with a header instead.
  if (ctx.req.header("hx-request") == "true") {
    ctx.res.status = 200;
    ctx.res.setHeader("HX-Redirect", to);
  } else {
    ctx.res.redirect(to, 303);
  }
}

void answerWithPiece(PageContext& ctx, const std::string& targetId, std::string markup,
                     const std::string& toast, const std::string& toastId, const std::string& to,
                     const std::vector<std::string>& events) {
  if (ctx.req.header("hx-request") != "true") {
    addFlash(ctx.res, "success", toast);
    ctx.res.redirect(to, 303);
    return;
  }
  ctx.res.html(200, std::move(markup));
  ctx.res.setHeader("HX-Retarget", "#" + targetId);
  ctx.res.setHeader("HX-Reswap", "outerHTML");
  triggerToast(ctx.res, "success", toast, {}, toastId, events);
}

}  // namespace harvella::web
