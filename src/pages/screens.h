// The registration of each area of src/pages: one list of screen handlers
// per folder, gathered by pages/registry.cpp. A screen registers in its
// area's file (pages/<area>/<area>_screens.cpp) under its id in the screen
// table of lib/nav/nav.h, with its fragments and actions relative to its path.
#pragma once
#include "server/page_context.h"

namespace harvella::web {

ScreenList accountScreens();
ScreenList adminScreens();
ScreenList adjustmentScreens();
ScreenList auditScreens();
ScreenList demoScreens();
ScreenList driverScreens();
ScreenList exceptionScreens();
ScreenList homeScreens();
ScreenList masterScreens();
ScreenList notificationScreens();
ScreenList orderScreens();
ScreenList reportScreens();
ScreenList salesScreens();
ScreenList stockScreens();
ScreenList transferScreens();
ScreenList wasteScreens();

// Whether the screen of the table has its page registered (a screen without
// one shows "Not available yet").
bool isScreenBuilt(std::string_view id);

}  // namespace harvella::web
