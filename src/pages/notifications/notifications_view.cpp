/*
 * Turns notification rows and counts into the JSON the templates lay out, without reading the
 * database. notificationEntryView draws one row for both the bell's panel and the page, with its
 * look from categoryLook. Unread counts arrive already stopped at a cap by the caller, so a count
 * that reaches its cap is written with a plus. inboxPageView combines header, tabs, entries, empty
 * state and pager, and keeps tab and page in the address used for refreshes.
 */
#include "pages/notifications/notifications_view.h"

#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"

namespace harvella::web {

using nlohmann::json;

CategoryLook categoryLook(const std::string& category) {
  if (category == "order") return {"bi-cart3", "blue"};
  if (category == "ck") return {"bi-egg-fried", ""};
  if (category == "transfer") return {"bi-arrow-left-right", "violet"};
  if (category == "waste") return {"bi-trash3", "red"};
  if (category == "exception") return {"bi-shield-exclamation", "amber"};
  if (category == "adjustment") return {"bi-sliders", "slate"};
  if (category == "stock") return {"bi-exclamation-triangle", "red"};
  if (category == "receipt") return {"bi-bag-check", "blue"};
  return {"bi-bell", "muted"};
}

std::string bellCountText(int64_t unread) {
  if (unread <= 0) return "";
  // The bell's count stops at kBellCountCap, 100, which is just enough to tell 99 from "99+".
  return unread > 99 ? "99+" : std::to_string(unread);
}

std::string unreadText(int64_t unread, int64_t cap) {
  // Reaching the cap means counting stopped there, so 1000 with cap 1000 gives "1000+ unread". A
  // cap of 0 never adds the plus.
  return std::to_string(unread) + (cap > 0 && unread >= cap ? "+" : "") + " unread";
}

json notificationEntryView(const json& row, bool compact) {
  const std::string priority = textField(row, "priority");
  const CategoryLook look = categoryLook(textField(row, "category"));
  // Anything but a stored true is unread, including a row where the field is missing or null.
  const bool unread = row.value("read", json(false)) != json(true);
  return {{"id", textField(row, "id")},
          {"title", textField(row, "title")},
          {"message", textField(row, "message")},
          {"time", formatSaudi(textField(row, "created_at"))},
          {"urgent", priority == "urgent"},
          {"stripe", priority == "urgent" || priority == "high" ? priority : ""},
          {"unread", unread},
          {"icon", look.icon},
          {"tone", look.tone},
          {"compact", compact},
          {"action", "/notifications/" + textField(row, "id") + "/read"}};
}

json bellView(int64_t unread, bool urgent) {
  const std::string count = bellCountText(unread);
  // Urgent needs an unread entry too, so the look cannot outlast the counter.
  return {{"count", count},
          {"has_count", !count.empty()},
          {"urgent", urgent && unread > 0},
          {"label", unread > 0 ? "Notifications, " + count + " unread" : "Notifications"}};
}

json bellPanelView(const std::vector<json>& rows, int64_t unread) {
  json entries = json::array();
  // Holds the panel to eight entries even if a caller passes more.
  for (size_t i = 0; i < rows.size() && static_cast<int64_t>(i) < kBellEntries; ++i)
    entries.push_back(notificationEntryView(rows[i], true));
  return {{"unread", unread > 0},
          {"unread_text", unreadText(unread, kUnreadCountCap)},
          {"entries", entries},
          {"empty", entries.empty()}};
}

json inboxTabsView(InboxTab active, int64_t unread, int64_t unreadCap) {
  // The order here is the order of the tabs on the page.
  static const std::pair<InboxTab, const char*> kLabels[] = {
      {InboxTab::All, "All"},       {InboxTab::Unread, "Unread"},
      {InboxTab::Orders, "Orders"}, {InboxTab::Transfers, "Transfers"},
      {InboxTab::Waste, "Waste"},   {InboxTab::Exceptions, "Exceptions"},
  };
  json tabs = json::array();
  for (const auto& [tab, label] : kLabels) {
    json t = {
        {"key", inboxTabKey(tab)},
        {"label", label},
        {"href", tab == InboxTab::All ? std::string("/notifications")
                                      : "/notifications?tab=" + std::string(inboxTabKey(tab))},
        {"active", tab == active}};
    // No badge at zero: the key is then left out rather than set to an empty text.
    if (tab == InboxTab::Unread && unread > 0)
      t["badge"] = std::to_string(unread) + (unread >= unreadCap ? "+" : "");
    tabs.push_back(std::move(t));
  }
  return tabs;
}

json inboxPageView(const std::vector<json>& rows, InboxTab tab, int64_t unread, int64_t total,
                   bool totalIsAtLeast, int64_t page) {
  std::vector<ActionButton> actions;
  if (unread > 0)
    actions.push_back(
        {.label = "Mark all read", .icon = "bi-check2-all", .post = "/notifications/read-all"});
  json view = pageHeader("Notifications",
                         unread > 0 ? unreadText(unread, kUnreadCountCap) : "All caught up",
                         "bi-bell", actions);
  json entries = json::array();
  for (const auto& row : rows) entries.push_back(notificationEntryView(row, false));
  view["tabs"] = inboxTabsView(tab, unread, kUnreadCountCap);
  view["tab"] = inboxTabKey(tab);
  view["entries"] = entries;
  view["has_entries"] = !entries.empty();
  // Added even when there are entries; has_entries tells the two cases apart.
  view.update(
      emptyState("No notifications", "You'll see actionable updates here.", "bi-bell-slash"));
  // The All tab has no query, so its address stays the plain /notifications.
  const std::string query = tab == InboxTab::All ? "" : "tab=" + std::string(inboxTabKey(tab));
  std::string refresh = query;
  // Page 2 of the All tab gives /notifications?page=2; on another tab the page follows the tab's
  // key after an ampersand. Page 1 is left out.
  if (page > 1)
    refresh += (refresh.empty() ? "" : "&") + std::string("page=") + std::to_string(page);
  view["refresh"] = refresh.empty() ? "/notifications" : "/notifications?" + refresh;
  // On a category tab, page 2 with 51 rows read gives a total of 50 + 51 = 101 marked as "at
  // least", enough to know that a page 3 exists.
  view.update(pager("/notifications", query, page, kInboxPageSize, total, "#hv-notifications",
                    totalIsAtLeast));
  return view;
}

}  // namespace harvella::web
