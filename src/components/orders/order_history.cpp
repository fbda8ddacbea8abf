/*
 * Tells the history of an order for its detail page: who acted at each stage, the status timeline,
 * the notes and photos, and the panel shown while waiting. Each view comes back under the one key
 * its partial uses. People are shown through actorLabel() with the users and branches the caller
 * hands in, and a timeline event takes its change summary from the revisions passed in by id.
 */
#include "components/orders/order_history.h"

#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/history/actor_label.h"
#include "components/history/revision_summary.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_summaries.h"
#include "lib/orders/order_timeline.h"

namespace harvella::web {

using nlohmann::json;

namespace {

std::string timeText(const json& record, std::string_view key) {
  // A blank time shows a dash instead of reaching formatSaudi().
  const std::string at = trimmedField(record, key);
  return at.empty() ? std::string("—") : formatSaudi(at);
}

json summaryOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

json orderActorCardsView(const json& order, const UsersByEmail& users,
                         const BranchesById& branches) {
  // isV2() decides the cards: area manager and driver appear only for such orders, and the
  // reviewer is titled "Store Manager" there but "Reviewed by" otherwise.
  const bool v2 = isV2(order);
  const OrderActionSummary summary = orderActionSummary(order);
  const std::string branchId = textField(order, "branch_id");
  json cards = json::array();
  auto card = [&](const char* key, const char* title, bool red, const std::string& email,
                  std::string_view actingBranch, const std::string& time, const std::string& text) {
    // The acting branch is the order's own for submitting and receiving, and empty for the other
    // cards.
    json actor = actorLabel(ActorRef{email, {}, {}, actingBranch}, users, branches);
    cards.push_back({{"key", key},
                     {"title", title},
                     {"tone", red ? "red" : "default"},
                     {"actor", actor["actor"]},
                     {"time", time},
                     {"summary", summaryOrNull(text)}});
  };

  card("submitted", "Submitted by", false, textField(order, "submitted_by_email"), branchId,
       timeText(order, "submitted_at"), summary.submitted);

  const std::string am = trimmedField(order, "area_manager_reviewed_by_email");
  // A rejection reason, not the order's status, turns the card red; the reviewer's card below
  // follows the same rule.
  if (v2 && !am.empty())
    card("area_manager", "Area Manager",
         !trimmedField(order, "area_manager_rejection_reason").empty(), am, {},
         timeText(order, "area_manager_reviewed_at"), summary.areaManager);

  const std::string reviewer = trimmedField(order, "reviewed_by_email");
  if (!reviewer.empty())
    card("store_manager", v2 ? "Store Manager" : "Reviewed by",
         !trimmedField(order, "store_manager_rejection_reason").empty(), reviewer, {},
         timeText(order, "reviewed_at"), summary.storeManager);

  const std::string driver = trimmedField(order, "assigned_driver_email");
  // Shows the pickup time once there is one, and the time of assignment until then.
  if (v2 && !driver.empty())
    card("driver", "Driver", false, driver, {},
         timeText(order, trimmedField(order, "driver_pickup_at").empty() ? "assigned_driver_at"
                                                                         : "driver_pickup_at"),
         summary.driver);

  const std::string receiver = trimmedField(order, "received_by_email");
  if (!receiver.empty())
    card("received", "Received by", false, receiver, branchId, timeText(order, "received_at"),
         summary.received);

  return {{"actor_cards", cards}};
}

json orderTimelineView(const json& order,
                       const std::unordered_map<std::string, json>& revisionsById,
                       const UsersByEmail& users, const BranchesById& branches) {
  json events = json::array();
  for (const json& e : orderTimelineEvents(order)) {
    const std::string status = textField(e, "status");
    json event = {
        {"badge", statusBadge(status)["badge"]},
        {"time", timeText(e, "at")},
        {"actor",
         actorLabel(ActorRef{textField(e, "by_email"), {}, {}, textField(e, "by_branch_id")}, users,
                    branches, {.compact = true})["actor"]},
        {"derived", fieldOf(e, "derived") == true},
        {"revision", nullptr},
        {"note", nullptr}};
    const std::string revisionId = trimmedField(e, "revision_diff_id");
    // An event whose id is missing or not among the revisions handed in falls back to its own
    // note; with a revision found, the note is left out.
    const auto linked = revisionId.empty() ? revisionsById.end() : revisionsById.find(revisionId);
    if (linked != revisionsById.end()) {
      json revision = revisionSummaryView(linked->second)["revision"];
      // Set from the event's status, replacing any value already under this key; the word may
      // stand anywhere in it, in upper or lower case.
      revision["rejected"] = asciiLower(status).find("rejected") != std::string::npos;
      event["revision"] = std::move(revision);
    } else if (const std::string note = trimmedField(e, "notes"); !note.empty()) {
      event["note"] = "\"" + note + "\"";
    }
    events.push_back(std::move(event));
  }
  // Read before the move: the braces below are evaluated left to right, so events is already moved
  // from when "empty" is set.
  const bool none = events.empty();
  return {{"timeline",
           {{"title", "Status timeline"},
            {"events", std::move(events)},
            {"empty", none ? json("No events yet.") : json(nullptr)}}}};
}

bool isShowableUrl(std::string_view url) {
  const std::string lower = asciiLower(url.substr(0, 8));
  if (lower.starts_with("http://") || lower.starts_with("https://")) return true;
  // A path on this site starts with a single slash. Browsers read "//host" and "/\host" as another
  // host, so "/photos/1.jpg" passes and those two do not; the size test keeps url[1] in range.
  return url.size() > 1 && url[0] == '/' && url[1] != '/' && url[1] != '\\';
}

json orderNotesView(const json& order) {
  json entries = json::array();
  bool anyNote = false;
  auto entry = [&](const char* label, const char* key, bool alert, bool countsAsNote) {
    const std::string text = trimmedField(order, key);
    if (text.empty()) return;
    // Rejection reasons are listed but don't count as notes: an order with only such a reason has
    // entries and still says "No notes".
    if (countsAsNote) anyNote = true;
    entries.push_back({{"label", label}, {"text", text}, {"alert", alert}});
  };
  entry("Branch", "branch_notes", false, true);
  entry("Area Manager", "area_manager_notes", false, true);
  entry("Store Manager", "store_notes", false, true);
  entry("AM rejection reason", "area_manager_rejection_reason", true, false);
  entry("SM rejection reason", "store_manager_rejection_reason", true, false);
  entry("Receipt notes", "receive_notes", false, true);

  json photos = json::array();
  for (auto [label, key] : {std::pair{"Driver pickup photo", "driver_pickup_photo_url"},
                            std::pair{"Branch receipt photo", "delivery_photo_url"}}) {
    const std::string url = trimmedField(order, key);
    if (url.empty()) continue;
    // A url that fails the test keeps its place in the list and is only marked as not linkable.
    photos.push_back({{"label", label}, {"url", url}, {"linkable", isShowableUrl(url)}});
  }
  return {{"notes",
           {{"title", "Notes & evidence"},
            {"none", anyNote ? json(nullptr) : json("No notes")},
            {"has_entries", !entries.empty()},
            {"has_photos", !photos.empty()},
            {"entries", entries},
            {"photos", photos}}}};
}

json waitingPanelView(const std::optional<WaitingPanel>& panel) {
  if (!panel) return {{"waiting", nullptr}};
  // The clock is also the fallback for an icon name not matched below; the name itself is passed
  // on unchanged.
  std::string iconClass = "bi-clock";
  if (panel->icon == "spinner") iconClass = "bi-arrow-repeat";
  if (panel->icon == "package") iconClass = "bi-box-seam";
  if (panel->icon == "truck") iconClass = "bi-truck";
  return {{"waiting",
           {{"tone", panel->tone},
            {"icon", panel->icon},
            {"icon_class", iconClass},
            {"spin", panel->icon == "spinner"},
            {"title", panel->title},
            {"subtitle", panel->subtitle}}}};
}

}  // namespace harvella::web
