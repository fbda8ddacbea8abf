// The read-only pieces of the transfer page: the removed-items banner, the
// items table, the activity timeline (with the reconstruction for older rows
// that have none) and the photos. Pure view builders over the stored
// transfer, its master items and its revision rows.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/items/pack_units.h"
#include "lib/people/display_names.h"

namespace harvella::web {

// The timeline label of a status ("Submitted — pending Area Manager review",
// "Awaiting delivery method", ...); any other status as it is.
std::string transferTimelineLabel(std::string_view status);

// The stored `status_timeline`, or for a row without one the entries
// rebuilt from its older fields: "Pending Area Manager Review" (v2) or
// "Submitted" at `issued_at`; "Rejected by Area Manager" or "Approved by Area
// Manager" followed by "In Transit" at `area_manager_reviewed_at`; "Received"
// at `received_at`. Rebuilt entries carry `derived: true`.
nlohmann::json transferTimelineEntries(const nlohmann::json& transfer);

// {"activity": {entries: [{label, badge, time, actor, revision | note}],
// empty}}; revisions by id, shown in place of the notes.
nlohmann::json transferActivityView(
    const nlohmann::json& transfer,
    const std::unordered_map<std::string, nlohmann::json>& revisionsById, const UsersByEmail& users,
    const BranchesById& branches);

// {"removed": null} or {"removed": {title, lines: [{name_en, name_ar, code,
// requested}]}}.
nlohmann::json removedBannerView(const nlohmann::json& transfer);

// The pack data a line is shown with: the master item's, with the line's own
// pack fields winning where present. Display only.
nlohmann::json linePackSource(const nlohmann::json& line, const ItemsById& masters);

// {"items": {title, rows: [{n, cell, unit, sent, received}]}}: quantities in
// packs for packed items with "= {base} {unit}" beneath; received "—" until
// set, with the variance in the item cell.
nlohmann::json transferItemsView(const nlohmann::json& transfer, const ItemsById& masters);

// {"photos": [{label, url}]} for the dispatch, pickup and receipt photos
// that are set and showable.
nlohmann::json transferPhotosView(const nlohmann::json& transfer);

}  // namespace harvella::web
