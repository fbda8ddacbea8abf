/*
 * Turns an order and its viewer into the JSON for the order page's step panel, or into header
 * buttons for a legacy order. stageBlockView asks the permission predicates in a fixed order and
 * the first match decides the panel, so moving a branch changes what a viewer with several roles
 * sees. Review and first driver assignment return early, while re-assignment adds its strip and
 * lets the chain go on. When no step is open to the viewer, the flags from orderViewerFlags pick a
 * waiting panel.
 */
#include "pages/orders/order_stage.h"

#include "base/text.h"
#include "components/common/components.h"
#include "components/orders/order_history.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_waiting.h"
#include "lib/people/permissions.h"
#include "pages/orders/order_receipt.h"
#include "pages/orders/order_review.h"

namespace harvella::web {

using nlohmann::json;
namespace st = order_status;

namespace {

// A blank address matches nothing, not even another blank one. Without that test, a user with no
// e-mail would count as the driver of an order that has none assigned.
bool sameEmail(const std::string& a, const std::string& b) {
  return !trim(a).empty() && lowerTrimmed(a) == lowerTrimmed(b);
}

// The e-mail is the value an option stands for, so a driver without one is left out. The result
// can therefore be empty even when `drivers` is not.
json driverOptions(const std::vector<json>& drivers, const std::string& selected) {
  json options = json::array();
  for (const auto& d : drivers) {
    const std::string email = textField(d, "email");
    if (email.empty()) continue;
    const std::string name = trimmedField(d, "full_name");
    options.push_back({{"email", email},
                       {"name", name.empty() ? email : name},
                       {"selected", sameEmail(email, selected)}});
  }
  return options;
}

json button(const std::string& label, const std::string& action, bool primary = true) {
  return {{"label", label}, {"action", action}, {"primary", primary}};
}

}  // namespace

// The flags are independent, and one viewer may hold several. `branch` needs both the branch role
// and sight of this order's branch, while `manager` looks at the role alone and ignores the order.
OrderViewerFlags orderViewerFlags(const json& user, const json& order) {
  OrderViewerFlags f;
  f.branch = isBranchUser(user) && canSeeBranch(user, textField(order, "branch_id"));
  f.driver = sameEmail(textField(user, "email"), textField(order, "assigned_driver_email"));
  f.manager = isAdmin(user) || isStoreManager(user) || isCKManager(user) || isStoreTeam(user) ||
              isCKTeam(user);
  return f;
}

// Falls back in two steps: a listed driver without a name shows the directory's e-mail, and an
// address that matches no driver comes back as it was passed in.
std::string driverName(const std::vector<json>& drivers, const std::string& email) {
  for (const auto& d : drivers)
    if (sameEmail(textField(d, "email"), email)) {
      const std::string name = trimmedField(d, "full_name");
      return name.empty() ? textField(d, "email") : name;
    }
  return email;
}

json stageBlockView(const StageInput& in) {
  const json& order = in.order;
  // A null stage goes with legacyButtons, which returns buttons only for orders that are not v2,
  // so an order gets its steps from one of the two and not from both.
  if (!isV2(order)) return {{"stage", nullptr}};
  const json& user = in.user;
  const std::string status = textField(order, "status");
  json stage = json::object();
  stage["expected_status"] = status;

  if (canAreaManagerReview(user, order, in.branch) || canStoreManagerReview(user, order)) {
    // Asked again because the condition above only says that one of the two reviews is open. A
    // viewer who qualifies for both gets the area manager's panel, with "am" in the add-item link.
    const bool am = canAreaManagerReview(user, order, in.branch);
    stage.update(reviewPanelView(order, am ? ReviewRole::AreaManager : ReviewRole::StoreManager,
                                 in.masters,
                                 {.action = in.path,
                                  .addItemUrl = in.path + "/add-item?stage=" + (am ? "am" : "sm"),
                                  .expectedStatus = status}));
    return {{"stage", stage}};
  }

  const std::string driver = textField(order, "assigned_driver_email");
  // With no driver yet, assignment takes the whole block, even if a later step would also be open
  // to this viewer.
  if (canAssignDriver(user, order) && driver.empty()) {
    json options = driverOptions(in.drivers, "");
    stage["assign"] = {{"title", "Approved · Assign a driver"},
                       {"text",
                        "Pick a driver now so they get an early heads-up. They'll be notified "
                        "again when the load is being prepared, and once it's ready for pickup."},
                       {"options", options},
                       {"none", options.empty()},
                       {"action", in.path + "/assign-driver"}};
    return {{"stage", stage}};
  }
  // Reached by an assigner only when a driver is set, as the empty case has returned. There is no
  // return here, so the strip joins whichever panel the chain below adds.
  if (canAssignDriver(user, order))
    stage["reassign"] = {{"driver_name", driverName(in.drivers, driver)},
                         {"current", driver},
                         {"options", driverOptions(in.drivers, driver)},
                         {"action", in.path + "/assign-driver"}};

  if (canMarkPreparing(user, order)) {
    stage["card"] = {{"title", "Driver assigned · Start preparing"},
                     {"text",
                      "Driver has been notified. Mark this order as Preparing once the warehouse "
                      "team starts loading — the driver will get a warm-up alert."},
                     {"buttons", json::array({button("Mark Preparing", in.path + "/preparing")})}};
  } else if (canMarkReadyForPickup(user, order)) {
    stage["card"] = {
        {"title", "Preparing · Almost ready"},
        {"text",
         "When the load is packed and waiting, mark Ready for Pickup. The driver will get an "
         "URGENT pickup alert."},
        {"buttons", json::array({button("Mark Ready for Pickup", in.path + "/ready")})}};
  } else if (canDriverPickup(user, order)) {
    stage["pickup"] = {{"title", "Confirm warehouse pickup"},
                       {"text", "Upload a pickup photo before leaving the warehouse."},
                       {"action", in.path + "/pickup"}};
    // Merged into the pickup object rather than nested, so the upload's fields sit beside title,
    // text and action.
    stage["pickup"].update(photoUpload("photo_url", "", "Pickup photo", true));
  } else if (canDriverMarkOutForDelivery(user, order) || canDriverMarkDelivered(user, order)) {
    json buttons = json::array();
    if (canDriverMarkOutForDelivery(user, order))
      buttons.push_back(button("Mark Out for Delivery", in.path + "/out-for-delivery"));
    // `buttons.empty()` is evaluated before the push. If Out for Delivery was added, Delivered
    // gets primary = false; if it stands alone, it gets primary = true.
    if (canDriverMarkDelivered(user, order))
      buttons.push_back(
          button("Mark Delivered to Branch", in.path + "/delivered", buttons.empty()));
    stage["card"] = {
        {"title", status}, {"text", "Driver actions for this order."}, {"buttons", buttons}};
  } else if (canBranchConfirmReceipt(user, order)) {
    stage.update(receiptPanelView(order, in.masters, in.path));
  } else {
    const OrderViewerFlags v = orderViewerFlags(user, order);
    stage.update(waitingPanelView(waitingPanelFor(status, v.branch, v.driver, v.manager)));
  }
  return {{"stage", stage}};
}

// The tests are separate ifs, not a chain, so every step the viewer may take adds a button, and
// the array is empty when there is none.
json legacyButtons(const json& user, const json& order, const std::string& path) {
  json out = json::array();
  if (isV2(order)) return out;
  if (canLegacyAcknowledge(user, order))
    out.push_back(button("Acknowledge", path + "/legacy-acknowledge"));
  if (canLegacyStartPreparing(user, order))
    out.push_back(button("Start Preparing", path + "/legacy-start-preparing"));
  if (canLegacyMarkReadyForDispatch(user, order))
    out.push_back(button("Mark Ready for Dispatch", path + "/legacy-ready-for-dispatch"));
  if (canLegacyDispatch(user, order)) out.push_back(button("Dispatch", path + "/legacy-dispatch"));
  return out;
}

}  // namespace harvella::web
