/*
 * Declares the home screen: its page handler, its templates and the store window as a separately
 * named piece.
 */
#include "pages/home/home.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList homeScreens() {
  return {{.id = "home",
           .page = homePage,
           .templates = {"pages/home/dashboard", "components/dashboard/store_window"},
           .pieces = {{"store-window", "components/dashboard/store_window"}}}};
}

}  // namespace harvella::web
