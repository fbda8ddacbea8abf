// The branch form: its defaults, what it accepts and what it writes.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace harvella {

inline const std::vector<std::string> BRANCH_TYPES = {
    "Mall Branch", "Branch", "Drive Thru", "Airport Branch", "Central Kitchen", "Store Warehouse"};

// Short weekday names, 0 = Sunday … 6 = Saturday.
inline const std::vector<std::string> WEEKDAY_SHORT = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};

// The form's fields. A default-constructed form is a new branch: type
// "Branch", no days, CK daily on, POS on, delivery off, no area managers,
// active, empty notes and Odoo ids.
struct BranchFormInput {
  std::string code;
  std::string branch_type = "Branch";
  std::string name;
  std::vector<int> allowed_store_order_days;
  std::vector<std::string> area_manager_emails;
  bool pos_enabled = true;
  bool supports_delivery = false;
  bool can_order_central_kitchen_daily = true;
  bool active = true;
  std::string notes;
  std::string odoo_pos_config_id;  // text as typed; numbers on write
  std::string odoo_warehouse_id;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(BranchFormInput, code, branch_type, name,
                                                allowed_store_order_days, area_manager_emails,
                                                pos_enabled, supports_delivery,
                                                can_order_central_kitchen_daily, active, notes,
                                                odoo_pos_config_id, odoo_warehouse_id)

// The form filled from a stored branch (missing flags read as the record's
// rules say: CK daily, POS and active on unless false; delivery only when true).
BranchFormInput branchFormFromRecord(const nlohmann::json& branch);

// Weekday numbers from posted texts: 0…6 only, sorted, without duplicates.
std::vector<int> parseStoreOrderDays(const std::vector<std::string>& posted);

// The message that refuses the save, or nullopt when it may be saved.
std::optional<std::string> validateBranchForm(const BranchFormInput& in);

// The write: only the form's own fields. Name and code trimmed; the Odoo ids
// as numbers, left out when empty (so an edit keeps a stored id).
//
// The channel switches and the area manager list are also written by other
// screens (the branch menu, the user edits). When `shown` (the values the
// dialog opened with) is given, each of those is written only if the dialog
// changed it, so a save cannot undo a change made elsewhere meanwhile.
nlohmann::json branchWritePayload(const BranchFormInput& in,
                                  const std::optional<BranchFormInput>& shown = std::nullopt);

}  // namespace harvella
