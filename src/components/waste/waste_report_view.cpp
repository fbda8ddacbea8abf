/*
 * Turns one stored waste report, a JSON row, into the JSON fragments its page is laid out from,
 * and a driver list into select options. The view functions share no state and don't call one
 * another, so a page can ask for them in any order. Each reads the row through the field helpers,
 * and what is missing becomes a dash, a fallback text or null instead of an error. People are
 * looked up by e-mail in the users and branches the caller hands in; nothing here loads or writes
 * data.
 */
#include "components/waste/waste_report_view.h"

#include <algorithm>

#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/history/actor_label.h"
#include "components/history/revision_summary.h"
#include "components/items/items.h"
#include "components/orders/order_history.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"
#include "lib/waste/waste_flow.h"
#include "lib/waste/waste_timeline.h"

namespace harvella::web {

using nlohmann::json;

namespace {

std::string timeOrDash(const std::string& iso) { return iso.empty() ? "—" : formatSaudi(iso); }

// A blank e-mail gives null, which lets a card show its `value` text in place of a person.
// Otherwise only the "actor" member of the label is kept. The timeline uses the compact default,
// while the summary cards pass false.
json actorOf(const std::string& email, const UsersByEmail& users, const BranchesById& branches,
             const std::string& branchId = {}, bool compact = true) {
  if (trim(email).empty()) return nullptr;
  return actorLabel(ActorRef{email, {}, {}, branchId}, users, branches,
                    {.compact = compact})["actor"];
}

// A URL that isShowableUrl refuses ends up as null, just like an absent one, so the link itself
// never reaches the view.
json photoOrNull(const std::string& url) {
  return !url.empty() && isShowableUrl(url) ? json(url) : json(nullptr);
}

}  // namespace

json wasteSummaryView(const json& w, const UsersByEmail& users, const BranchesById& branches) {
  const json& lines = fieldOf(w, "lines");
  // The array check matters because size() on a JSON object would count its members; a `lines` of
  // another type counts as 0 items.
  const size_t n = lines.is_array() ? lines.size() : 0;
  const std::string date = textField(w, "waste_date");
  json cards = json::array();
  // The detail joins date and count: without a date and with one line it reads "— · 1 item", and
  // with no lines it ends in "0 items".
  cards.push_back({{"label", "Branch"},
                   {"value", textField(w, "branch_name")},
                   {"detail", (date.empty() ? std::string("—") : formatSaudiDate(date)) + " · " +
                                  std::to_string(n) + (n == 1 ? " item" : " items")}});
  cards.push_back({{"label", "Submitted by"},
                   {"actor", actorOf(textField(w, "submitted_by_email"), users, branches,
                                     textField(w, "branch_id"), false)},
                   {"detail", timeOrDash(textField(w, "submitted_at"))}});
  const std::string driver = textField(w, "assigned_driver_email");
  const std::string pickedUp = textField(w, "driver_pickup_at");
  // Without a driver the actor is null and the value says so; with one the value is null and the
  // actor stands alone. The pickup detail depends on the pickup time only, not on the driver
  // field.
  cards.push_back(
      {{"label", "Driver"},
       {"actor", actorOf(driver, users, branches, {}, false)},
       {"value", driver.empty() ? json("Not assigned") : json(nullptr)},
       {"detail", pickedUp.empty() ? json(nullptr) : json("Picked up " + formatSaudi(pickedUp))}});
  const std::string quality = textField(w, "approved_by_email");
  // `approved_by_email` decides the whole card. While it is empty the approval time is not shown
  // even if one is stored; once it is set, a missing time shows as a dash.
  cards.push_back({{"label", "Quality"},
                   {"actor", actorOf(quality, users, branches, {}, false)},
                   {"value", quality.empty() ? json("Awaiting") : json(nullptr)},
                   {"detail", quality.empty() ? json(nullptr)
                                              : json(timeOrDash(textField(w, "approved_at")))}});
  return {{"summary", cards}};
}

json wasteItemsView(const json& w) {
  json rows = json::array();
  const json& lines = fieldOf(w, "lines");
  if (lines.is_array())
    for (const auto& l : lines) {
      const std::string unit = textField(l, "unit");
      // An optional, so that a stored 0 still prints as a quantity with its unit, while a value
      // that can't be read as a number becomes null.
      const auto onHand = toNumber(fieldOf(l, "on_hand_at_submission"));
      rows.push_back(
          {{"identity", itemIdentityCellView(l)},
           {"qty", formatQty(fieldOf(l, "quantity")) + (unit.empty() ? "" : " " + unit)},
           {"on_hand",
            onHand ? json(formatQty(*onHand) + (unit.empty() ? "" : " " + unit)) : json(nullptr)},
           {"reason", textField(l, "reason")},
           {"description", trimmedField(l, "description")},
           {"photo", photoOrNull(textField(l, "photo_url"))}});
    }
  // The count in the title comes from the rows built above, so a missing or malformed `lines`
  // gives "Items (0)" with an empty list.
  return {{"items", {{"title", "Items (" + std::to_string(rows.size()) + ")"}, {"rows", rows}}}};
}

// The photo decides whether there is a proof at all: without a showable one the result is null,
// even when the driver left notes.
json wastePickupProofView(const json& w) {
  const json photo = photoOrNull(textField(w, "driver_pickup_photo_url"));
  if (photo.is_null()) return {{"pickup_proof", nullptr}};
  const std::string notes = trimmedField(w, "driver_pickup_notes");
  return {
      {"pickup_proof", {{"photo", photo}, {"notes", notes.empty() ? json(nullptr) : json(notes)}}}};
}

// Entries keep the order in which waste::wasteTimeline returns them. `revisions` is keyed by
// revision id, and the caller has to fill it beforehand, since nothing is fetched here.
json wasteTimelineView(const json& w, const std::unordered_map<std::string, json>& revisions,
                       const UsersByEmail& users, const BranchesById& branches) {
  json events = json::array();
  for (const auto& e : waste::wasteTimeline(w)) {
    const std::string status = textField(e, "status");
    // Matches the word anywhere in the status and in any letter case, so "Rejected by Quality"
    // counts as well as "rejected".
    const bool rejected = asciiLower(status).find("rejected") != std::string::npos;
    json event = {
        {"label", waste::timelineLabel(status)},
        {"rejected", rejected},
        {"time", timeOrDash(textField(e, "at"))},
        {"actor", actorOf(textField(e, "by_email"), users, branches, textField(e, "by_branch_id"))},
        {"note", nullptr},
        {"revision", nullptr}};
    if (const std::string note = trimmedField(e, "notes"); !note.empty()) event["note"] = note;
    const std::string revisionId = trimmedField(e, "revision_diff_id");
    // An entry without a revision id, or whose id is not in the map, keeps its null revision. A
    // found one is summarised and given the entry's own rejected flag, so both are marked alike.
    if (auto it = revisions.find(revisionId); !revisionId.empty() && it != revisions.end()) {
      json revision = revisionSummaryView(it->second)["revision"];
      revision["rejected"] = rejected;
      event["revision"] = std::move(revision);
    }
    events.push_back(std::move(event));
  }
  // Must be read before `events` is moved from. A moved-from JSON value is null, for which empty()
  // is true, so every timeline would then claim to have no entries.
  const bool none = events.empty();
  return {{"timeline",
           {{"events", std::move(events)},
            {"empty", none ? json("No timeline yet.") : json(nullptr)}}}};
}

// Reasons are trimmed first, so one made of spaces adds no rejection. Both rejections can appear
// together, the Area Manager's first.
json wasteOutcomeView(const json& w) {
  json rejections = json::array();
  const std::string am = trimmedField(w, "area_manager_rejection_reason");
  const std::string quality = trimmedField(w, "quality_rejection_reason");
  if (!am.empty()) rejections.push_back({{"title", "Rejected by Area Manager"}, {"reason", am}});
  if (!quality.empty())
    rejections.push_back({{"title", "Rejected by Quality"}, {"reason", quality}});
  const std::string notes = trimmedField(w, "quality_notes");
  // The quality notes appear only when there is no rejection of either kind; with one, they are
  // null even if stored.
  return {{"rejections", rejections},
          {"quality_notes", rejections.empty() && !notes.empty() ? json(notes) : json(nullptr)}};
}

// The first matching test wins, so the order of the checks decides if a status belongs to more
// than one group. A status that matches none, including an empty one, gives a null panel.
json wasteWaitingView(const json& w) {
  namespace st = waste::status;
  const std::string status = textField(w, "status");
  // Keeps the panels to one shape, so a new status needs only its tone, icon and texts; `spin` is
  // false for all of them.
  auto panel = [](const char* tone, const char* icon, const char* iconClass, std::string title,
                  std::string subtitle) {
    return json{{"waiting",
                 {{"tone", tone},
                  {"icon", icon},
                  {"icon_class", iconClass},
                  {"spin", false},
                  {"title", std::move(title)},
                  {"subtitle", std::move(subtitle)}}}};
  };
  if (status == st::kPendingAM)
    return panel("neutral", "clock", "bi-clock", "Awaiting Area Manager review",
                 "The branch's Area Manager approves or rejects this report.");
  if (waste::inGroup(waste::NEEDS_DRIVER_STATUSES, status))
    return panel("neutral", "clock", "bi-clock", "Awaiting driver assignment",
                 "The branch assigns a driver to take the waste to Quality.");
  if (waste::inGroup(waste::AWAITING_HANDOVER_STATUSES, status))
    return panel("transit", "truck", "bi-truck", "Awaiting pickup",
                 textField(w, "assigned_driver_email") + " collects the waste at the branch.");
  if (waste::inGroup(waste::QUALITY_PENDING_STATUSES, status))
    return panel("warehouse", "package", "bi-box-seam", "With the Quality team",
                 "Quality approves (stock is deducted) or rejects the report.");
  return {{"waiting", nullptr}};
}

// Builds two lists in one pass and joins them at the end, so within each group the drivers keep
// the order of the input.
json driverOptions(const std::vector<json>& drivers, const std::string& branchId) {
  json mine = json::array(), others = json::array();
  for (const auto& d : drivers) {
    // The label falls back from display name to full name to e-mail, and then gains the phone. A
    // branch driver named "D1" with phone "0500" reads "D1 · 0500 (Branch)".
    std::string name = trimmedField(d, "display_name");
    if (name.empty()) name = trimmedField(d, "full_name");
    if (name.empty()) name = textField(d, "email");
    const std::string phone = trimmedField(d, "phone");
    if (!phone.empty()) name += " · " + phone;
    const auto ids = getAssignedBranchIds(d);
    const bool ours = std::find(ids.begin(), ids.end(), branchId) != ids.end();
    json o = {{"email", textField(d, "email")}, {"name", ours ? name + " (Branch)" : name}};
    (ours ? mine : others).push_back(std::move(o));
  }
  // Appending the others after the branch's own drivers is what puts the latter first; `mine` then
  // holds the full list.
  for (auto& o : others) mine.push_back(std::move(o));
  return mine;
}

}  // namespace harvella::web
