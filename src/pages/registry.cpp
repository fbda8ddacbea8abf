// Every built screen: the registrations of the areas, one file per folder.
// A screen of the table without an entry shows "Not available yet".
#include "pages/screens.h"

namespace harvella::web {

const ScreenList& screenHandlers() {
  static const ScreenList all = [] {
    ScreenList out;
    for (auto area :
         {homeScreens, accountScreens, masterScreens, driverScreens, orderScreens, auditScreens,
          transferScreens, wasteScreens, notificationScreens, exceptionScreens, stockScreens,
          salesScreens, adjustmentScreens, demoScreens, adminScreens, reportScreens})
      for (auto& s : area()) out.push_back(std::move(s));
    return out;
  }();
  return all;
}

bool isScreenBuilt(std::string_view id) {
  for (const auto& s : screenHandlers())
    if (s.id == id) return static_cast<bool>(s.page);
  return false;
}

}  // namespace harvella::web
