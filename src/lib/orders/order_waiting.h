// Whom an order is waiting for, told to a viewer who has nothing to do on it
// right now. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harvella {

struct WaitingPanel {
  std::string tone;  // "neutral", "warehouse", "transit", "arrival"
  std::string icon;  // "clock", "spinner", "package", "truck"
  std::string title;
  std::string subtitle;
};

// The panel for the order's status and the viewer's part in it. Rows are
// tried for a branch viewer first, then for the assigned driver, then for the
// fulfilment side, so a viewer with several parts sees the first that has a
// row. None once the order is finished ("Closed", "Received by Branch",
// "Received") or rejected (any status beginning with "Rejected"), and none
// for a status no row of the viewer's parts names.
std::optional<WaitingPanel> waitingPanelFor(std::string_view status, bool branchViewer,
                                            bool driverViewer, bool managerViewer);

}  // namespace harvella
