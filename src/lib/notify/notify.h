// Notification fan-out: every workflow event that people must hear about
// becomes in-app notification rows (one per addressed person, one per
// addressed role) written in one bulk insert, and the same rows are handed to
// the push queue. Administrators (`admin`, `super_admin`) are added to every
// call, so leadership sees every event.
//
// Only server-side actions call these functions, after their own commit, with
// the record as stored. No request can write a notification or choose its
// text, audience or link: the texts below are fixed, the audience is resolved
// here from the record and the directory.
//
// Nothing here throws: a failed audience read gives an empty audience, a
// failed write logs "Notify failed:", a failed push hand-off logs
// "Web push fan-out failed:"; the caller's action has already succeeded.
//
// Call sites pass the server's notifier (services/notifier.h):
//
//   notifyOrderDelivered(notifierFor(ctx.app.db()), order, areaManagerEmails);
#pragma once
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace harvella {

using Emails = std::vector<std::string>;
using Roles = std::vector<std::string>;

// --- audience sets --------------------------------------------------------------

extern const Roles STORE_TEAM;           // store_manager, store_staff, admin, super_admin
extern const Roles CK_TEAM;              // ck_manager, ck_staff, admin, super_admin
extern const Roles QUALITY_TEAM;         // quality, admin, super_admin
extern const Roles ADMIN_TEAM;           // admin, super_admin
extern const Roles STORE_MANAGER_ROLES;  // store_manager, admin, super_admin
extern const Roles CK_MANAGER_ROLES;     // ck_manager, admin, super_admin
extern const Roles OPS_REVIEWERS;        // operations_manager, admin, super_admin

// STORE_TEAM for "Store Order", else CK_TEAM.
const Roles& fulfillmentRoles(const std::string& orderType);
// STORE_MANAGER_ROLES for "Store Order", else CK_MANAGER_ROLES.
const Roles& fulfillmentManagerRoles(const std::string& orderType);
// "Central Kitchen" for a "Central Kitchen Order", else "Central Warehouse".
std::string orderOrigin(const nlohmann::json& order);

// --- the core ---------------------------------------------------------------------

// What one notification says and to whom (the arguments of notifyUsers).
struct NotifyParams {
  Emails emails{};
  Roles roles{};
  std::string title{};
  std::string message{};
  std::string category = "system";  // order transfer exception waste adjustment stock system
  std::string event_type{};
  std::string priority = "normal";  // low normal high urgent
  std::string link{};               // in-application path
  std::string icon{};
  std::string branch_id{};
};

// One row of the `notifications` table. A direct row has `recipient_email`
// (lower-case) and no role; a role row has an empty `recipient_email` and
// the role key. `id` and `created_at` are empty until the row is written.
struct NotificationRow {
  std::string id;
  std::string created_at;
  std::string title;
  std::string message;
  std::string category;
  std::string event_type;
  std::string priority;
  std::string link;
  std::string icon;       // empty: not stored
  std::string branch_id;  // empty: not stored
  std::string recipient_email;
  std::string recipient_role;  // empty on direct rows (not stored)
  bool isRoleRow() const { return recipient_email.empty(); }
};

// The rows of one notification: one per e-mail (trimmed, lower-cased, without
// empty values and duplicates), then one per role (without empty values and
// duplicates, `admin` and `super_admin` always among them). Pure.
std::vector<NotificationRow> buildRows(const NotifyParams& p);
// The stored document of a row (the record payload without id and times),
// `read` false.
nlohmann::json notificationPayload(const NotificationRow& row);

// The push tag of an event: event type, "-" and the branch id or "x";
// nullopt without an event type.
std::optional<std::string> pushTag(const std::string& eventType, const std::string& branchId);

// What the push sender needs for one notification's rows: the people and
// roles addressed and the message (the shape of the web push request).
struct WebPushRequest {
  Emails emails;
  Roles roles;
  std::string title;
  std::string body;
  std::string url;  // the link, or "/"
  std::optional<std::string> tag;
  std::string priority;
  std::string category;
};
WebPushRequest webPushRequest(const std::vector<NotificationRow>& rows);

// Where the event functions find their audience and send what they build.
class Notifier {
 public:
  using TeamLookup = std::function<Emails(const std::string& branchId)>;
  using Sink = std::function<void(const NotifyParams&)>;

  // A directory and a destination: the server's comes from notifierFor
  // (services/notifier.h); tests and tools pass their own.
  Notifier(TeamLookup teams, Sink sink);

  // The e-mails of the branch managers and staff assigned to the branch;
  // empty without a branch id or when the read fails (logged).
  Emails branchUserEmails(const std::string& branchId) const;
  // Writes the rows of one notification and queues its push. Never throws.
  void notifyUsers(const NotifyParams& p) const;

 private:
  TeamLookup teams_;
  Sink sink_;
};

// The order's `submitted_by_email` and its branch's users, without
// duplicates or empty values.
Emails branchAudience(const Notifier& n, const nlohmann::json& order);

// --- orders (category "order", link /orders/<id>) --------------------------------

void notifyOrderPendingAreaManager(const Notifier& n, const nlohmann::json& order,
                                   const Emails& areaManagerEmails);
void notifyOrderApprovedByAreaManager(const Notifier& n, const nlohmann::json& order);
void notifyOrderRejectedByAreaManager(const Notifier& n, const nlohmann::json& order,
                                      const std::string& reason);
void notifyOrderApprovedByStoreManager(const Notifier& n, const nlohmann::json& order,
                                       const Emails& areaManagerEmails);
void notifyOrderRejectedByStoreManager(const Notifier& n, const nlohmann::json& order,
                                       const std::string& reason, const Emails& areaManagerEmails);
// Two notifications: the driver's first, then the branch's.
void notifyDriverAssigned(const Notifier& n, const nlohmann::json& order,
                          const std::string& driverEmail, const Emails& areaManagerEmails);
// Nothing when the order has no assigned driver.
void notifyOrderPreparing(const Notifier& n, const nlohmann::json& order);
void notifyOrderReadyForPickup(const Notifier& n, const nlohmann::json& order);
void notifyOrderPickedUp(const Notifier& n, const nlohmann::json& order,
                         const Emails& areaManagerEmails);
void notifyOrderDelivered(const Notifier& n, const nlohmann::json& order,
                          const Emails& areaManagerEmails);
void notifyBranchReceiptConfirmed(const Notifier& n, const nlohmann::json& order,
                                  const Emails& areaManagerEmails);
// Nothing without lines. `markedBy` empty: "Store Manager".
void notifyOrderItemsUnavailable(const Notifier& n, const nlohmann::json& order,
                                 const nlohmann::json& unavailableLines,
                                 const Emails& areaManagerEmails,
                                 const std::string& markedBy = "Store Manager");
// Nothing unless variance["has_variance"] is true.
void notifyOrderReceiptVariance(const Notifier& n, const nlohmann::json& order,
                                const nlohmann::json& variance, const Emails& areaManagerEmails);
// The legacy flow.
void notifyOrderReadyForDispatch(const Notifier& n, const nlohmann::json& order);
void notifyOrderDispatched(const Notifier& n, const nlohmann::json& order);
void notifyReceiptConfirmed(const Notifier& n, const nlohmann::json& order);
void notifyOrderStatusChange(const Notifier& n, const nlohmann::json& order,
                             const std::string& newStatus);
// Offered, raised by no screen yet.
void notifyOrderSubmitted(const Notifier& n, const nlohmann::json& order);
void notifyOrderApproved(const Notifier& n, const nlohmann::json& order, bool partial);

// --- transfers (category "transfer", link /transfers/<id>) -----------------------

void notifyTransferPendingAreaManager(const Notifier& n, const nlohmann::json& transfer,
                                      const Emails& areaManagerEmails);
// Nothing without lines.
void notifyTransferItemsRemoved(const Notifier& n, const nlohmann::json& transfer,
                                const nlohmann::json& removedLines);
void notifyTransferRejectedByAreaManager(const Notifier& n, const nlohmann::json& transfer,
                                         const std::string& reason);
void notifyTransferApprovedAwaitingDelivery(const Notifier& n, const nlohmann::json& transfer,
                                            const Emails& areaManagerEmails);
// Two notifications: the area manager's first, then the source branch's.
void notifyTransferAreaManagerAssigned(const Notifier& n, const nlohmann::json& transfer,
                                       const std::string& areaManagerEmail);
// Two notifications: the driver's first, then the source branch's.
void notifyTransferDriverAssigned(const Notifier& n, const nlohmann::json& transfer,
                                  const std::string& driverEmail, const Emails& areaManagerEmails);
// Nothing without a carrier (see transferCarrier).
void notifyTransferPreparing(const Notifier& n, const nlohmann::json& transfer);
// Sent even without a carrier (then to the administrators only).
void notifyTransferReadyForPickup(const Notifier& n, const nlohmann::json& transfer);
void notifyTransferPickedUp(const Notifier& n, const nlohmann::json& transfer);
void notifyTransferDelivered(const Notifier& n, const nlohmann::json& transfer);
void notifyTransferReceived(const Notifier& n, const nlohmann::json& transfer);
// Offered, raised by no screen yet.
void notifyTransferCreated(const Notifier& n, const nlohmann::json& transfer);
// `assigned_driver_email` for delivery_method "driver",
// `assigned_area_manager_email` for "area_manager"; empty otherwise.
std::string transferCarrier(const nlohmann::json& transfer);

// --- transfer exceptions (category "exception", link /transfer-exceptions) -------

void notifyTransferExceptionSubmitted(const Notifier& n, const nlohmann::json& request);
void notifyTransferExceptionApproved(const Notifier& n, const nlohmann::json& request);
void notifyTransferExceptionRejected(const Notifier& n, const nlohmann::json& request);

// --- waste (category "waste", link /waste/<id>) ----------------------------------

void notifyWastePendingAreaManager(const Notifier& n, const nlohmann::json& waste,
                                   const Emails& areaManagerEmails);
void notifyWasteApprovedByAreaManager(const Notifier& n, const nlohmann::json& waste);
void notifyWasteRejectedByAreaManager(const Notifier& n, const nlohmann::json& waste,
                                      const std::string& reason);
// Two notifications: the driver's first, then the branch's.
void notifyWasteDriverAssigned(const Notifier& n, const nlohmann::json& waste,
                               const std::string& driverEmail, const Emails& areaManagerEmails);
void notifyWastePickedUp(const Notifier& n, const nlohmann::json& waste);
void notifyWastePendingQuality(const Notifier& n, const nlohmann::json& waste);
void notifyWasteApproved(const Notifier& n, const nlohmann::json& waste);
void notifyWasteRejected(const Notifier& n, const nlohmann::json& waste, const std::string& notes);
// Offered, raised by no screen yet.
void notifyWasteSubmitted(const Notifier& n, const nlohmann::json& waste);

// --- exception requests (category "exception", link /exceptions) ----------------

void notifyExceptionSubmitted(const Notifier& n, const nlohmann::json& request);
void notifyExceptionApproved(const Notifier& n, const nlohmann::json& request);
void notifyExceptionRejected(const Notifier& n, const nlohmann::json& request);

// --- stock ------------------------------------------------------------------------

// Administrators only (category "adjustment", link /adjustments).
void notifyAdjustmentCreated(const Notifier& n, const nlohmann::json& adjustment);
// Administrators only (category "stock", link /stock). Offered, raised by no
// screen yet.
void notifyStockAlert(const Notifier& n, const std::string& branchId, const std::string& branchName,
                      const std::string& itemName, double currentStock, const std::string& unit);

// --- pieces of the messages (pure) ---------------------------------------------------

// "{n} item(s) unavailable: A, B, C +2 more" with `phrase` = " item(s) unavailable: ":
// the number of lines, the phrase, the names (`name_en`, else `item_code`)
// of the first three lines joined by ", ", and " +N more" beyond three.
std::string itemsSummary(const nlohmann::json& lines, const std::string& phrase);
// "order_" + the status lower-cased with each run of white space as "_".
std::string orderStatusEventType(const std::string& status);
// A number as people write it: whole numbers without decimals, others in
// their shortest form.
std::string quantityText(const nlohmann::json& quantity);

}  // namespace harvella
