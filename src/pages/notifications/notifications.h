// The notification center: the page at /notifications, the bell's counter and
// panel, and marking entries read.
#pragma once
#include <string>

#include "pages/page.h"

namespace harvella::web {

// The page: tabs, the reader's entries of the tab newest first, 50 at a time.
PageView notificationsPage(PageContext& ctx);
// The bell's counter (polled every 30 seconds): two small counts.
std::string bellFragment(PageContext& ctx);
// The bell's panel: the unread count and the eight newest entries.
std::string bellPanelFragment(PageContext& ctx);
// Choosing an entry: marks it read for the chooser (a failure is ignored) and
// goes to its link, or back where the choice was made.
void openNotificationAction(PageContext& ctx);
// "Mark all read": every entry of the reader, at once.
void markAllReadAction(PageContext& ctx);

}  // namespace harvella::web
