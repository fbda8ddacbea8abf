#include "pages/notifications/notifications.h"

#include <spdlog/spdlog.h>

#include "api/db.h"
#include "api/records.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/notify/notify_inbox.h"
#include "pages/notifications/notifications_view.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/notify_inbox.h"

namespace harvella::web {

using nlohmann::json;

namespace {

bool isHtmx(const http::Request& req) { return req.header("hx-request") == "true"; }

constexpr const char* kMarkAllReadFailed = "Couldn't mark notifications as read";
constexpr const char* kMarkAllReadFailedHint = "They are still unread. Try again in a moment.";

// Where a plain form post goes back to: the page it came from, if ours.
std::string backTo(PageContext& ctx, const std::string& fallback) {
  const std::string referer = ctx.req.header("referer");
  if (referer.empty()) return fallback;
  return safeNext(referer, originOf(ctx.app.settings().effectiveBaseUrl()));
}

}  // namespace

PageView notificationsPage(PageContext& ctx) {
  const InboxReader reader = inboxReader(ctx.user());
  const InboxTab tab = inboxTabFromKey(ctx.req.param("tab"));
  const int64_t page = pageNumber(ctx.req.param("page"));
  const int64_t offset = (page - 1) * kInboxPageSize;
  struct Read {
    std::vector<json> rows;
    int64_t unread = 0;
    int64_t total = 0;
    bool atLeast = false;
  };
  // A category is not in the indexes: its tab is not counted but read one
  // row ahead, enough to know whether there is a next page.
  const bool byCategory = *inboxTabCategory(tab) != '\0';
  const Read got = ctx.app.db().readOnly("notifications.page", [&](api::Records& r) {
    Read out;
    out.rows = inboxRows(r, reader, tab, kInboxPageSize + (byCategory ? 1 : 0), offset);
    const auto shown = static_cast<int64_t>(out.rows.size());
    if (byCategory || (offset == 0 && shown < kInboxPageSize)) {
      // This page shows where the tab ends.
      out.unread = unreadCount(r, reader, kUnreadCountCap);
      out.atLeast = shown > kInboxPageSize;
      if (out.atLeast) out.rows.resize(kInboxPageSize);
      out.total = offset + shown;
    } else {
      // Counted far enough ahead for "Next" to hold.
      const int64_t cap = offset + 1000;
      const auto n = inboxCounts(r, reader, {{InboxTab::Unread, kUnreadCountCap}, {tab, cap}});
      out.unread = n[0];
      out.total = n[1];
      out.atLeast = out.total >= cap;
    }
    return out;
  });
  json view = inboxPageView(got.rows, tab, got.unread, got.total, got.atLeast, page);
  return {"Notifications", "pages/notifications/notifications", view};
}

std::string bellFragment(PageContext& ctx) {
  const InboxReader reader = inboxReader(ctx.user());
  const BellState bell = ctx.app.db().readOnly(
      "notifications.count", [&](api::Records& r) { return bellState(r, reader, kBellCountCap); });
  return render("components/notifications/bell_count", bellView(bell.unread, bell.urgent));
}

std::string bellPanelFragment(PageContext& ctx) {
  const InboxReader reader = inboxReader(ctx.user());
  const auto [rows, unread] = ctx.app.db().readOnly("notifications.panel", [&](api::Records& r) {
    return std::make_pair(inboxRows(r, reader, InboxTab::All, kBellEntries),
                          unreadCount(r, reader, kUnreadCountCap));
  });
  json view = bellPanelView(rows, unread);
  view["csrf"] = ctx.csrf;
  return render("components/notifications/bell_panel", view);
}

void openNotificationAction(PageContext& ctx) {
  const InboxReader reader = inboxReader(ctx.user());
  const std::string id = ctx.param("id");
  std::string link;
  try {
    link = ctx.app.db().transact("notifications.markRead(" + id + ")", [&](api::Records& r) {
      // Only the chooser's own entries: another person's id reads as nothing.
      auto row = r.get("notifications", id);
      if (!row || !isForReader(*row, reader)) return std::string();
      markRead(r, reader, id);
      return textField(*row, "link");
    });
  } catch (const std::exception& e) {
    // The entry stays unread until the next attempt; the person still gets
    // where they were going.
    spdlog::warn("Marking notification {} read failed: {}", id, e.what());
    auto row = ctx.app.db().table("notifications").get(id);
    if (row && isForReader(*row, reader)) link = textField(*row, "link");
  }
  // Links are in-application paths; anything else goes back.
  const std::string target =
      !link.empty() && safeNext(link, "") == link ? link : backTo(ctx, "/notifications");
  if (isHtmx(ctx.req)) {
    ctx.res.status = 200;
    ctx.res.setHeader("HX-Redirect", target);
    return;
  }
  ctx.res.redirect(target, 303);
}

void markAllReadAction(PageContext& ctx) {
  const InboxReader reader = inboxReader(ctx.user());
  bool failed = false;
  try {
    ctx.app.db().transact("notifications.markAllRead",
                          [&](api::Records& r) { return markAllRead(r, reader); });
  } catch (const std::exception& e) {
    // Nothing was marked (one transaction): the person is told, the
    // entries stay unread for the next attempt.
    spdlog::warn("Marking all notifications read failed: {}", e.what());
    failed = true;
  }
  if (!isHtmx(ctx.req)) {
    if (failed) addFlash(ctx.res, "error", kMarkAllReadFailed, kMarkAllReadFailedHint);
    ctx.res.redirect(backTo(ctx, "/notifications"), 303);
    return;
  }
  ctx.res.setHeader("HX-Reswap", "none");
  if (failed) {
    ctx.res.status = 503;
    triggerToast(ctx.res, "error", kMarkAllReadFailed, kMarkAllReadFailedHint,
                 "notifications-read-all");
    return;
  }
  ctx.res.status = 200;
  ctx.res.setHeader("HX-Trigger", R"({"notifications-changed":true})");
}

}  // namespace harvella::web
