/*
 * Looks up the message for a waiting viewer in one fixed table keyed by the viewer's part and the
 * order's status. waitingPanelFor first turns away finished and rejected orders, then takes the
 * first row whose status matches and whose part the viewer has. Precedence between parts therefore
 * lives in the order of the table, and the chosen row is copied into a panel that owns its
 * strings.
 */
#include "lib/orders/order_waiting.h"

#include <array>

#include "lib/orders/order_flow.h"

namespace harvella {

namespace {

// The part a row speaks to. One viewer can hold several, so waitingPanelFor takes a flag for each
// part.
enum class Viewer { Branch, Driver, Manager };

// Views rather than strings, so the table can be constexpr; the literals they point to live for
// the whole run. The table's length is written by hand: raising it without adding a row leaves a
// blank Branch row, which an empty status would match.
struct Row {
  Viewer viewer;
  std::string_view status;
  std::string_view tone;
  std::string_view icon;
  std::string_view title;
  std::string_view subtitle;
};

using namespace order_status;

// In the order they are tried.
constexpr std::array<Row, 15> kRows = {{
    {Viewer::Branch, kPendingAreaManagerReview, "neutral", "clock", "Awaiting Area Manager review",
     "Your order has been submitted. The Area Manager will review it shortly."},
    {Viewer::Branch, kPendingStoreManagerReview, "neutral", "clock",
     "Awaiting Store Manager approval",
     "The Area Manager has approved your order — now waiting on the Store Manager."},
    {Viewer::Branch, kApprovedByAreaManager, "neutral", "clock", "Awaiting Store Manager approval",
     "The Area Manager has approved your order — now waiting on the Store Manager."},
    {Viewer::Branch, kApprovedByStoreManager, "warehouse", "clock",
     "Approved · Driver being assigned",
     "Your order is approved. The Store Manager is assigning a driver."},
    {Viewer::Branch, kDriverAssigned, "warehouse", "clock",
     "Driver assigned · Warehouse will start preparing soon",
     "A driver has been booked. The warehouse team will start loading shortly."},
    {Viewer::Branch, kPreparing, "warehouse", "spinner", "Warehouse is preparing your order",
     "The team is loading the goods. The driver will pick up as soon as it's ready."},
    {Viewer::Branch, kReadyForPickup, "warehouse", "package", "Packed · Awaiting driver pickup",
     "The order is ready and waiting at the warehouse for the driver."},
    {Viewer::Driver, kDriverAssigned, "warehouse", "clock",
     "Heads-up · Origin team hasn't started yet",
     "Stay nearby. You'll be alerted when they begin preparing the load."},
    {Viewer::Driver, kPreparing, "warehouse", "spinner", "Warehouse is loading · Be ready",
     "Pickup is coming soon. Head toward the origin."},
    {Viewer::Driver, kOutForDelivery, "transit", "truck",
     "In transit · Branch will confirm receipt",
     "Drive safely. The branch will confirm delivery when you arrive."},
    {Viewer::Driver, kDeliveredToBranch, "arrival", "package",
     "Delivered · Awaiting branch confirmation",
     "The branch will inspect the load and confirm receipt with a photo."},
    {Viewer::Manager, kPendingAreaManagerReview, "neutral", "clock", "Awaiting Area Manager review",
     "The Area Manager assigned to this branch needs to review the request."},
    {Viewer::Manager, kPickedUpByDriver, "transit", "truck", "In transit to branch",
     "Driver picked up the load — branch will confirm receipt on arrival."},
    {Viewer::Manager, kOutForDelivery, "transit", "truck", "In transit to branch",
     "Driver picked up the load — branch will confirm receipt on arrival."},
    {Viewer::Manager, kDeliveredToBranch, "arrival", "package",
     "Delivered · Awaiting branch confirmation",
     "The branch needs to inspect the load and confirm receipt."},
}};

}  // namespace

std::optional<WaitingPanel> waitingPanelFor(std::string_view status, bool branchViewer,
                                            bool driverViewer, bool managerViewer) {
  // The prefix test is case-sensitive and takes in whatever follows "Rejected", so a new kind of
  // rejection needs no change here.
  if (status == kClosed || status == kReceivedByBranch || status == kReceived ||
      status.starts_with("Rejected"))
    return std::nullopt;
  for (const Row& row : kRows) {
    const bool applies = (row.viewer == Viewer::Branch && branchViewer) ||
                         (row.viewer == Viewer::Driver && driverViewer) ||
                         (row.viewer == Viewer::Manager && managerViewer);
    // For kOutForDelivery a viewer who is both driver and manager gets the driver's text, since
    // the driver rows stand before the manager ones.
    if (applies && row.status == status)
      return WaitingPanel{std::string(row.tone), std::string(row.icon), std::string(row.title),
                          std::string(row.subtitle)};
  }
  // Reached, for instance, by a viewer with only the branch part at kDeliveredToBranch, a status
  // the table has just for drivers and managers.
  return std::nullopt;
}

}  // namespace harvella
