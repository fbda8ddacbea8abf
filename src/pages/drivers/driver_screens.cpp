/*
 * Registers the driver queue page with its two templates, and the hv-driver-queue piece, which
 * uses the list template alone.
 */
#include "pages/drivers/driver_queue.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList driverScreens() {
  return {{.id = "driver_queue",
           .page = driverQueuePage,
           .templates = {"pages/drivers/driver_queue", "pages/drivers/driver_queue_list"},
           .pieces = {{"hv-driver-queue", "pages/drivers/driver_queue_list"}}}};
}

}  // namespace harvella::web
