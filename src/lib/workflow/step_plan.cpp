/*
 * Builds the parts that step plans of different workflows have in common, along with small checks
 * on their input. beginStep fixes the two statuses and must precede appendEvents, which copies the
 * new status into the patch; the other helpers depend on no earlier call.
 */
#include "lib/workflow/step_plan.h"

#include <cmath>

#include "base/errors.h"
#include "base/text.h"
#include "lib/items/pack_units.h"

namespace harvella {

using nlohmann::json;

std::string StepActor::email() const { return textField(user, "email"); }

// A missing callback gives an empty list, since calling an empty std::function would throw.
std::vector<std::string> StepActor::areaManagersOf(const std::string& branchId) const {
  return areaManagers ? areaManagers(branchId) : std::vector<std::string>{};
}

StepPlan beginStep(const json& record, std::string key, std::string_view to) {
  StepPlan s;
  s.key = std::move(key);
  s.fromStatus = textField(record, "status");
  s.toStatus = std::string(to);
  return s;
}

void appendEvents(StepPlan& s, const json& record, json events) {
  json timeline = fieldOf(record, "status_timeline");
  if (!timeline.is_array()) timeline = json::array();
  // Taken before the loop: with 3 stored events and 1 new one, the index is 3 and the timeline
  // grows to 4.
  s.firstEventIndex = timeline.size();
  for (const auto& e : events) timeline.push_back(e);
  s.events = std::move(events);
  s.patch["status"] = s.toStatus;
  s.patch["status_timeline"] = std::move(timeline);
}

AuditEntry auditEntryOf(const json& record, std::string module, std::string entityName,
                        std::string_view prefix) {
  const std::string p(prefix);
  AuditEntry e;
  e.module = std::move(module);
  e.entity_name = std::move(entityName);
  e.entity_id = textField(record, "id");
  e.reference_number = textField(record, "reference_number");
  e.branch_id = textField(record, p + "branch_id");
  e.branch_name = textField(record, p + "branch_name");
  e.branch_code = textField(record, p + "branch_code");
  return e;
}

std::string requiredPhoto(const std::string& url, const std::string& what) {
  std::string photo = trim(url);
  if (photo.empty()) {
    const std::string message = what + " photo is required";
    throw UserError(message, {{"photo_url", message}});
  }
  return photo;
}

std::set<std::string> lineItemIds(const json& record) {
  std::set<std::string> ids;
  const json& lines = fieldOf(record, "lines");
  if (lines.is_array())
    for (const auto& l : lines) ids.insert(textField(l, "item_id"));
  // Blank ids collapse into a single "" in the set, so one erase is enough.
  ids.erase("");
  return ids;
}

// Negative amounts pass too, down to -1e9; NaN and the infinities do not.
bool saneQuantity(double qty) { return std::isfinite(qty) && std::fabs(qty) <= MAX_STEP_QTY; }

}  // namespace harvella
