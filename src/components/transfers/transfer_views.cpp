/*
 * Builds the JSON for the read-only sections of a transfer page. For the activity,
 * transferTimelineEntries supplies stored or rebuilt events in one shape, and transferActivityView
 * then adds the label, the actor and either a revision or a note to each. For the items,
 * linePackSource merges master and line, and that one result feeds both the identity cell and the
 * quantities. Nothing is kept between calls, and the transfer passed in is only read.
 */
#include "components/transfers/transfer_views.h"

#include <array>
#include <utility>

#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/history/actor_label.h"
#include "components/history/revision_summary.h"
#include "components/orders/order_history.h"
#include "lib/items/item_row.h"
#include "lib/transfers/transfer_flow.h"

namespace harvella::web {

using nlohmann::json;
namespace ts = transfer_status;

namespace {

// Matched exactly, case included. The size is part of the type, so adding a pair without raising
// it does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kLabels = {{
    {"Submitted", "Submitted"},
    {"Pending Area Manager Review", "Submitted — pending Area Manager review"},
    {"Approved by Area Manager", "Approved by Area Manager"},
    {"Rejected by Area Manager", "Rejected by Area Manager"},
    {"Pending Delivery Method", "Awaiting delivery method"},
    {"Area Manager Assigned", "Area Manager will deliver"},
    {"Driver Assigned", "Driver assigned"},
    {"Preparing", "Preparing the load"},
    {"Ready for Pickup", "Ready for pickup"},
    {"Picked Up", "Picked up from source"},
    {"In Transit", "In Transit"},
    {"Received by Destination Branch", "Received by destination branch"},
    {"Received", "Received"},
    {"Closed", "Closed"},
}};

// Uses the keys that transferActivityView reads from stored events, so both kinds run through the
// same loop. `notes` is left out when empty.
json entry(std::string_view status, const std::string& at, const std::string& by,
           const std::string& notes) {
  json e = {{"status", std::string(status)}, {"at", at}, {"by_email", by}, {"derived", true}};
  if (!notes.empty()) e["notes"] = notes;
  return e;
}

// A text for a template section: null when empty (an empty text would show).
json orNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// Only `text` is lowered, so `word` must be passed in lower case.
bool lowerContains(std::string_view text, std::string_view word) {
  return asciiLower(text).find(word) != std::string::npos;
}

}  // namespace

std::string transferTimelineLabel(std::string_view status) {
  for (const auto& [s, label] : kLabels)
    if (s == status) return std::string(label);
  return std::string(status);
}

json transferTimelineEntries(const json& t) {
  const json& stored = fieldOf(t, "status_timeline");
  // An empty stored array counts as no timeline. A stored one is returned whole and is not mixed
  // with rebuilt entries.
  if (stored.is_array() && !stored.empty()) return stored;
  json out = json::array();
  // The entries are added in stage order and not sorted by time. A stage with an empty timestamp
  // is left out, so a transfer with only `issued_at` and `received_at` gets two entries.
  const std::string issued = textField(t, "issued_at");
  if (!issued.empty()) {
    std::string by = textField(t, "issued_by_email");
    if (by.empty()) by = textField(t, "created_by");
    out.push_back(entry(isV2Transfer(t) ? ts::kPendingAreaManagerReview : ts::kSubmitted, issued,
                        by, textField(t, "notes")));
  }
  const std::string reviewed = textField(t, "area_manager_reviewed_at");
  if (!reviewed.empty()) {
    const std::string by = textField(t, "area_manager_reviewed_by_email");
    // Only the current status tells a rejection from an approval. Any other status with a review
    // time counts as approved, so a transfer that has since moved on to Received still shows its
    // approval.
    if (textField(t, "status") == ts::kRejectedByAreaManager) {
      out.push_back(entry(ts::kRejectedByAreaManager, reviewed, by,
                          textField(t, "area_manager_rejection_reason")));
    } else {
      out.push_back(
          entry(ts::kApprovedByAreaManager, reviewed, by, textField(t, "area_manager_notes")));
      // The departure borrows the time and person of the approval. It takes no note, so the
      // reviewer's note appears once.
      out.push_back(entry(ts::kInTransit, reviewed, by, ""));
    }
  }
  const std::string received = textField(t, "received_at");
  if (!received.empty())
    out.push_back(entry(ts::kReceived, received, textField(t, "received_by_email"), ""));
  return out;
}

json transferActivityView(const json& t, const std::unordered_map<std::string, json>& revisionsById,
                          const UsersByEmail& users, const BranchesById& branches) {
  json entries = json::array();
  for (const auto& e : transferTimelineEntries(t)) {
    // The raw status is kept next to its label because the tone and the rejection test below work
    // on the raw text.
    const std::string status = textField(e, "status");
    const std::string at = textField(e, "at");
    json v = {{"label", transferTimelineLabel(status)},
              {"status", status},
              {"time", at.empty() ? std::string("—") : formatSaudi(at)},
              {"derived", e.value("derived", false)},
              {"revision", nullptr},
              {"note", nullptr}};
    v["badge"] = {{"status", transferTimelineLabel(status)},
                  {"tone", std::string(statusTone(status))}};
    // The actor's keys are merged straight into the entry and would replace keys of the same name,
    // so the revision and the note get their final values after this.
    v.update(actorLabel({.email = textField(e, "by_email"),
                         .fallbackName = {},
                         .fallbackRole = {},
                         .actingBranchId = textField(e, "by_branch_id")},
                        users, branches, {.compact = true}));
    const std::string revId = textField(e, "revision_diff_id");
    // An empty id and an id without a row both end at end(), so an event whose revision is not in
    // the map falls back to its note.
    auto rev = revId.empty() ? revisionsById.end() : revisionsById.find(revId);
    if (rev != revisionsById.end()) {
      json r = revisionSummaryView(rev->second)["revision"];
      // Without the is_object check, writing a key would turn a null summary into an object.
      if (lowerContains(status, "rejected") && r.is_object()) r["rejected"] = true;
      v["revision"] = std::move(r);
    } else if (!textField(e, "notes").empty()) {
      v["note"] = textField(e, "notes");
    }
    entries.push_back(std::move(v));
  }
  // Taken before the move: the braces below are evaluated left to right, so `entries` has already
  // been moved from when the empty text is chosen.
  const bool empty = entries.empty();
  return {{"activity",
           {{"entries", std::move(entries)},
            {"empty", empty ? json("No activity recorded yet.") : json(nullptr)}}}};
}

json removedBannerView(const json& t) {
  const json& removed = fieldOf(t, "removed_lines");
  if (!removed.is_array() || removed.empty()) return {{"removed", nullptr}};
  const size_t n = removed.size();
  json lines = json::array();
  for (const auto& l : removed) {
    // The unit is added only when set, so the text reads "requested 5 kg" or just "requested 5".
    const std::string unit = textField(l, "unit");
    lines.push_back({{"name_en", textField(l, "name_en")},
                     {"name_ar", orNull(textField(l, "name_ar"))},
                     {"code", textField(l, "item_code")},
                     {"requested", "requested " + formatQty(fieldOf(l, "requested_qty")) +
                                       (unit.empty() ? "" : " " + unit)}});
  }
  return {{"removed",
           {{"title", std::to_string(n) + (n == 1 ? " item removed by Area Manager"
                                                  : " items removed by Area Manager")},
            {"lines", std::move(lines)}}}};
}

json linePackSource(const json& line, const ItemsById& masters) {
  json source = json::object();
  // Starts from a copy of the whole master item, or from an empty object when there is none, so
  // the result can hold far more than pack fields. A line's value wins only when present and not
  // blank: 24 on the line beats 12 on the master, while a null leaves the 12.
  auto it = masters.find(textField(line, "item_id"));
  if (it != masters.end()) source = it->second;
  for (const char* key : {"is_packed", "pack_unit", "pack_unit_ar", "pieces_per_pack", "unit"})
    if (isPresent(line, key) && !isBlank(fieldOf(line, key))) source[key] = line[key];
  return source;
}

json transferItemsView(const json& t, const ItemsById& masters) {
  const json& lines = fieldOf(t, "lines");
  json rows = json::array();
  size_t n = 0;
  // Lines that are not an array give no rows and the title "Items (0)".
  if (lines.is_array())
    for (const auto& l : lines) {
      const json pack = linePackSource(l, masters);
      ItemIdentityOptions o;
      o.origin =
          textField(l, "line_origin_stage").empty() ? "branch" : textField(l, "line_origin_stage");
      o.packSource = pack;
      const bool received = isPresent(l, "received_quantity");
      // The variance exists only once a received quantity is set: 10 sent and 8 received give -2.
      // A received 0 is a real receipt with a full shortage, not a line still waiting.
      if (received)
        o.variance = numberOr0(fieldOf(l, "received_quantity")) - numberOr0(fieldOf(l, "quantity"));
      // Only the four pack keys are copied over the line. `pack` may be a whole master item, and
      // merging all of it would replace the line's own fields, such as its unit.
      json display = l;
      for (auto& [k, v] : pack.items())
        if (k == "is_packed" || k == "pack_unit" || k == "pack_unit_ar" || k == "pieces_per_pack")
          display[k] = v;
      const std::string unit = textField(l, "unit");
      json cell = itemIdentityCell(l, o);
      if (cell.is_object()) cell["name_ar"] = orNull(textField(cell, "name_ar"));
      // The counter is raised once per row, so after the loop it is also the count in the title. A
      // line not yet received passes null as its quantity, which keeps it apart from a received 0.
      rows.push_back(
          {{"n", ++n},
           {"cell", std::move(cell)},
           {"unit", unit.empty() ? std::string("—") : unit},
           {"sent", {{"qty", packQtyDisplay(display, fieldOf(l, "quantity"))}}},
           {"received",
            {{"qty", packQtyDisplay(display, received ? l["received_quantity"] : json(nullptr),
                                    "received")}}}});
    }
  return {{"items", {{"title", "Items (" + std::to_string(n) + ")"}, {"rows", std::move(rows)}}}};
}

json transferPhotosView(const json& t) {
  json photos = json::array();
  // The array fixes the order shown: dispatch, pickup, receipt. An address that isShowableUrl
  // refuses is left out altogether, not shown as text.
  for (const auto& [key, label] : std::array<std::pair<const char*, const char*>, 3>{
           {{"sender_photo_url", "Dispatch photo (source)"},
            {"sender_pickup_photo_url", "Pickup photo (carrier)"},
            {"receiver_photo_url", "Receipt photo (destination)"}}}) {
    const std::string url = textField(t, key);
    if (!url.empty() && isShowableUrl(url)) photos.push_back({{"label", label}, {"url", url}});
  }
  // Read before `photos` is moved in the return below, where the moved-from array would look
  // empty.
  const bool any = !photos.empty();
  return {{"photos", std::move(photos)}, {"has_photos", any}};
}

}  // namespace harvella::web
