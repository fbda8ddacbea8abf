/*
 * Gives a waste report a history to show. wasteTimeline returns the stored entries untouched when
 * there are some; otherwise it goes through the report's time stamps in workflow order and makes
 * an entry for each one that is set. Entries carry the raw status, which timelineLabel turns into
 * display text through the label table.
 */
#include "lib/waste/waste_timeline.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/waste/waste_flow.h"

namespace harvella::waste {

using nlohmann::json;

namespace {

// The size is written out, so an added row needs the count raised with it or the table does not
// compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kLabels = {{
    {status::kPendingAM, "Submitted by branch"},
    {status::kApprovedByAM, "Approved by Area Manager"},
    {status::kRejectedByAM, "Rejected by Area Manager"},
    {status::kLegacyPendingDriver, "Awaiting driver assignment"},
    {status::kDriverAssigned, "Driver assigned"},
    {status::kReadyForPickup, "Ready for pickup at branch"},
    {status::kPickedUp, "Picked up by driver"},
    {status::kLegacyPendingQuality, "Delivered — pending Quality"},
    {status::kLegacySubmittedToQuality, "Submitted to Quality"},
    {status::kReceivedByQuality, "Received by Quality"},
    {status::kLegacyApproved, "Approved by Quality"},
    {status::kRejectedByQuality, "Rejected by Quality"},
    {status::kClosed, "Closed — stock deducted"},
}};

// `notes` is left out when empty, so readers of an entry cannot count on the key.
json entry(std::string_view status, const std::string& at, const std::string& by,
           const std::string& notes) {
  json e = {{"status", std::string(status)}, {"at", at}, {"by_email", by}};
  if (!notes.empty()) e["notes"] = notes;
  return e;
}

}  // namespace

std::string timelineLabel(const std::string& status) {
  for (const auto& [s, label] : kLabels)
    if (s == status) return std::string(label);
  return status;
}

json wasteTimeline(const json& w) {
  const json& stored = fieldOf(w, "status_timeline");
  // Stored and rebuilt entries are never mixed: one stored entry is enough to skip the rebuild.
  if (stored.is_array() && !stored.empty()) return stored;

  json out = json::array();
  auto at = [&](const char* field) { return textField(w, field); };
  const std::string current = textField(w, "status");
  if (!at("submitted_at").empty())
    out.push_back(entry(status::kPendingAM, at("submitted_at"), at("submitted_by_email"), ""));
  if (!at("area_manager_reviewed_at").empty()) {
    // Approval and rejection share the review time, so the current status decides; any status but
    // the rejected one reads as a passed review.
    const bool rejected = current == status::kRejectedByAM;
    out.push_back(entry(rejected ? status::kRejectedByAM : status::kApprovedByAM,
                        at("area_manager_reviewed_at"), at("area_manager_reviewed_by_email"),
                        rejected ? at("area_manager_rejection_reason") : at("area_manager_notes")));
  }
  if (!at("assigned_driver_at").empty())
    out.push_back(entry(status::kDriverAssigned, at("assigned_driver_at"), at("assigned_by_email"),
                        "Driver: " + at("assigned_driver_email")));
  if (!at("ready_for_pickup_at").empty())
    out.push_back(entry(status::kReadyForPickup, at("ready_for_pickup_at"),
                        at("ready_for_pickup_by_email"), ""));
  // The pickup step stamps no e-mail field of its own, so the assigned driver is credited.
  if (!at("driver_pickup_at").empty())
    out.push_back(entry(status::kPickedUp, at("driver_pickup_at"), at("assigned_driver_email"),
                        at("driver_pickup_notes")));
  if (!at("driver_delivered_at").empty())
    out.push_back(entry(status::kLegacyPendingQuality, at("driver_delivered_at"),
                        at("assigned_driver_email"), ""));
  if (!at("quality_received_at").empty())
    out.push_back(entry(status::kReceivedByQuality, at("quality_received_at"),
                        at("quality_received_by_email"), at("quality_received_notes")));
  if (!at("approved_at").empty()) {
    const std::string notes = at("quality_notes");
    // Quality's approval and rejection share `approved_at` too. A rejection is known by the status
    // or by notes that begin with "[REJECTED]"; rfind from position 0 tests just that start.
    const bool rejected =
        current == status::kRejectedByQuality || notes.rfind("[REJECTED]", 0) == 0;
    std::string why = notes;
    // The separate reason is preferred because it lacks the prefix: notes "[REJECTED] Wrong item"
    // with the reason "Wrong item" show as "Wrong item"; without the reason the notes appear
    // whole.
    if (rejected && !at("quality_rejection_reason").empty()) why = at("quality_rejection_reason");
    out.push_back(entry(rejected ? status::kRejectedByQuality : status::kClosed, at("approved_at"),
                        at("approved_by_email"), why));
  }
  return out;
}

}  // namespace harvella::waste
