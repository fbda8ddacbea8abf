// The notification center as data: the bell, its panel, the page's tabs and
// the entries, each a plain view model the templates lay out.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/notify/notify_inbox.h"

namespace harvella::web {

// The icon and tone of a category's badge ("system" and unknown ones: bell, muted).
struct CategoryLook {
  std::string icon;  // Bootstrap Icons class
  std::string tone;  // badge tone; empty for the default
};
CategoryLook categoryLook(const std::string& category);

// The bell's counter: empty at zero, "99+" above 99, else the number.
std::string bellCountText(int64_t unread);

// "3 unread", "1000+ unread" when the count stopped at `cap`.
std::string unreadText(int64_t unread, int64_t cap);

// One entry, compact (the bell's panel) or full size (the page): badge,
// title, "Urgent" tag, unread dot and tint, message, Riyadh time, the
// priority stripe ("urgent", "high" or none) and the address its choose
// action posts to.
nlohmann::json notificationEntryView(const nlohmann::json& row, bool compact);

// The bell button: counter, urgent look, accessible label.
nlohmann::json bellView(int64_t unread, bool urgent);

inline constexpr int64_t kBellEntries = 8;
inline constexpr int64_t kBellCountCap = 100;     // "99+" needs no more
inline constexpr int64_t kUnreadCountCap = 1000;  // the header says "1000+ unread" beyond
inline constexpr int64_t kInboxPageSize = 50;

// The bell's panel: header with the unread count or "You're all caught up",
// "Mark all read" when there are unread entries, the newest entries (or
// "All quiet"), and the way to the page.
nlohmann::json bellPanelView(const std::vector<nlohmann::json>& rows, int64_t unread);

// The page's tabs, in order, with the active one and the unread badge.
nlohmann::json inboxTabsView(InboxTab active, int64_t unread, int64_t unreadCap);

// The page: header subtitle, "Mark all read" when there are unread entries,
// tabs, entries or the empty state, pager.
nlohmann::json inboxPageView(const std::vector<nlohmann::json>& rows, InboxTab tab, int64_t unread,
                             int64_t total, bool totalIsAtLeast, int64_t page);

}  // namespace harvella::web
