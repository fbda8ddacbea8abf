#include "pages/home/home.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList homeScreens() {
  return {{.id = "home", .page = homePage, .templates = {"pages/home/home"}}};
}

}  // namespace harvella::web
