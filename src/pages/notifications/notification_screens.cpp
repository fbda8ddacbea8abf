#include "pages/notifications/notifications.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList notificationScreens() {
  return {
      {.id = "notifications",
       .page = notificationsPage,
       .templates = {"pages/notifications/notifications", "components/notifications/bell_count",
                     "components/notifications/bell_panel"},
       .fragments = {{"bell", bellFragment}, {"panel", bellPanelFragment}},
       .actions = {{.sub = "read-all", .handler = markAllReadAction},
                   {.sub = ":id/read", .handler = openNotificationAction}},
       // The page is its own list: the tabs and refreshes fetch it whole.
       .pieces = {{"hv-notifications", "pages/notifications/notifications"}}},
  };
}

}  // namespace harvella::web
