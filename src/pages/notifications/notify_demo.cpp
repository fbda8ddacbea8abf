/*
 * Feeds an invented waste or transfer record straight to its notify function, without looking up
 * or saving such a record here. The record gets a new id, the next reference number of its kind
 * and the given branch. An event other than these two raises nothing and returns false.
 */
#include "pages/notifications/notify_demo.h"

#include <nlohmann/json.hpp>

#include "api/db.h"
#include "api/records.h"
#include "api/uuid_text.h"
#include "base/text.h"
#include "lib/notify/notify.h"
#include "services/notifier.h"

namespace harvella::web {

using nlohmann::json;

bool raiseDemoEvent(api::Db& db, const std::string& event, const std::string& branchId) {
  // An unknown branch id is not refused: the id then stands in for the name in the record.
  std::string branchName = branchId;
  if (auto b = db.table("branches").get(branchId)) branchName = textField(*b, "name");
  if (event == "waste_picked_up") {
    notifyWastePickedUp(notifierFor(db), {{"id", api::newId()},
                                          {"reference_number", db.nextRef("waste")},
                                          {"branch_id", branchId},
                                          {"branch_name", branchName},
                                          {"lines", json::array()}});
    return true;
  }
  if (event == "transfer_delivered") {
    notifyTransferDelivered(notifierFor(db), {{"id", api::newId()},
                                              {"reference_number", db.nextRef("transfer")},
                                              {"from_branch_name", "Central Warehouse"},
                                              {"to_branch_id", branchId},
                                              {"to_branch_name", branchName}});
    return true;
  }
  return false;
}

}  // namespace harvella::web
