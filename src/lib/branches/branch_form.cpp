/*
 * Carries a branch between its stored JSON record and the editable form. A record is read into
 * form values, with defaults where fields are missing; posted values are checked for the first
 * problem; then a write payload is built. Validation has to come before the payload, because the
 * payload silently drops an Odoo id that is no whole number. Comparing against the values first
 * shown limits which shared fields are written.
 */
#include "lib/branches/branch_form.h"

#include <algorithm>
#include <set>

#include "base/text.h"

namespace harvella {

using nlohmann::json;

namespace {

// False only for a stored boolean false; a missing, null or non-boolean value counts as on.
bool notFalse(const json& j, const char* k) {
  auto it = j.find(k);
  return !(it != j.end() && it->is_boolean() && !it->get<bool>());
}

// A whole number of at most 15 digits, or nullopt.
std::optional<long long> wholeNumber(const std::string& text) {
  const std::string t = trim(text);
  // Fifteen digits fit a long long, so stoll below cannot overflow; the digits-only test also
  // refuses signs and decimals.
  if (t.empty() || t.size() > 15) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(t);
}

std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

}  // namespace

BranchFormInput branchFormFromRecord(const json& branch) {
  BranchFormInput f;
  if (!branch.is_object()) return f;
  f.code = fieldAsText(branch, "code");
  f.name = fieldAsText(branch, "name");
  const std::string type = fieldAsText(branch, "branch_type");
  if (!type.empty()) f.branch_type = type;
  if (auto it = branch.find("allowed_store_order_days"); it != branch.end() && it->is_array()) {
    std::vector<std::string> days;
    // Numeric days become text, 3 to "3", so stored and posted days pass through one parser.
    for (const auto& d : *it) days.push_back(d.is_string() ? d.get<std::string>() : d.dump());
    f.allowed_store_order_days = parseStoreOrderDays(days);
  }
  if (auto it = branch.find("area_manager_emails"); it != branch.end() && it->is_array())
    for (const auto& e : *it)
      if (e.is_string() && !trim(e.get<std::string>()).empty())
        f.area_manager_emails.push_back(e.get<std::string>());
  f.pos_enabled = notFalse(branch, "pos_enabled");
  // A missing value reads as null, which does not equal true, so delivery stays off.
  f.supports_delivery = branch.value("supports_delivery", json()) == true;
  f.can_order_central_kitchen_daily = notFalse(branch, "can_order_central_kitchen_daily");
  f.active = notFalse(branch, "active");
  f.notes = fieldAsText(branch, "notes");
  f.odoo_pos_config_id = fieldAsText(branch, "odoo_pos_config_id");
  f.odoo_warehouse_id = fieldAsText(branch, "odoo_warehouse_id");
  return f;
}

std::vector<int> parseStoreOrderDays(const std::vector<std::string>& posted) {
  std::set<int> days;
  for (const auto& p : posted) {
    const std::string t = trim(p);
    // Posted " 3", "0", "3" and "9" give {0, 3}: the 9 is skipped without an error and the set
    // sorts and merges the rest.
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '6') days.insert(t[0] - '0');
  }
  return {days.begin(), days.end()};
}

std::optional<std::string> validateBranchForm(const BranchFormInput& in) {
  if (trim(in.name).empty() || trim(in.code).empty()) return "Name and code are required";
  if (std::find(BRANCH_TYPES.begin(), BRANCH_TYPES.end(), in.branch_type) == BRANCH_TYPES.end())
    return "Choose a branch type";
  if (!trim(in.odoo_pos_config_id).empty() && !wholeNumber(in.odoo_pos_config_id))
    return "POS Config ID must be a whole number";
  if (!trim(in.odoo_warehouse_id).empty() && !wholeNumber(in.odoo_warehouse_id))
    return "Warehouse ID must be a whole number";
  return std::nullopt;
}

json branchWritePayload(const BranchFormInput& in, const std::optional<BranchFormInput>& shown) {
  json p = {{"code", trim(in.code)},
            {"branch_type", in.branch_type},
            {"name", trim(in.name)},
            {"allowed_store_order_days", in.allowed_store_order_days},
            {"can_order_central_kitchen_daily", in.can_order_central_kitchen_daily},
            {"active", in.active},
            {"notes", in.notes}};
  if (!shown || shown->pos_enabled != in.pos_enabled) p["pos_enabled"] = in.pos_enabled;
  if (!shown || shown->supports_delivery != in.supports_delivery)
    p["supports_delivery"] = in.supports_delivery;
  // Compared as sets, so reordering or repeating an address does not count as a change; a real
  // change writes the whole list.
  if (!shown || asSet(shown->area_manager_emails) != asSet(in.area_manager_emails))
    p["area_manager_emails"] = in.area_manager_emails;
  if (auto id = wholeNumber(in.odoo_pos_config_id)) p["odoo_pos_config_id"] = *id;
  if (auto id = wholeNumber(in.odoo_warehouse_id)) p["odoo_warehouse_id"] = *id;
  return p;
}

}  // namespace harvella
