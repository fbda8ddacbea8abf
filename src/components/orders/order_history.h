// The read-only sections of an order's detail page below the item matrix:
// who acted, the status timeline, notes and photos, and the panel that says
// whom the order waits for. Views for the partials
//   components/orders/actor_cards     {actor_cards: [...]}
//   components/orders/order_timeline  {timeline: {...}}
//   components/orders/order_notes     {notes: {...}}
//   components/orders/waiting_panel   {waiting: {...} or null}
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/orders/order_waiting.h"
#include "lib/people/display_names.h"

namespace harvella::web {

// {"actor_cards": [{key, title, tone ("default" or "red"), actor (the actor
// label), time (Saudi date and time, "—" when missing), summary (or null)}]}:
// "Submitted by" always; "Area Manager" on a v2 order the area manager
// reviewed; "Store Manager" (v2) or "Reviewed by" (legacy) once
// `reviewed_by_email` is set; "Driver" on a v2 order with a driver (at
// pickup, else at assignment); "Received by" once `received_by_email` is
// set. A reviewer's card is red when that reviewer rejected.
nlohmann::json orderActorCardsView(const nlohmann::json& order, const UsersByEmail& users,
                                   const BranchesById& branches);

// {"timeline": {title, events: [...], empty ("No events yet." or null)}}
// over orderTimelineEvents. Each event: badge, time, actor (compact label),
// derived, and either `revision` (the summary of the linked revision diff,
// rose when the status says rejected) or `note` (in double quotes) or
// neither. `revisionsById` holds the order's `revision_diffs` rows by id.
nlohmann::json orderTimelineView(
    const nlohmann::json& order,
    const std::unordered_map<std::string, nlohmann::json>& revisionsById, const UsersByEmail& users,
    const BranchesById& branches);

// {"notes": {title, entries: [{label, text, alert}], has_entries, none
// ("No notes" or null), photos: [{label, url, linkable}], has_photos}}. A
// photo address is linked and shown only when it is http(s) or relative to
// this site; anything else is shown as text.
nlohmann::json orderNotesView(const nlohmann::json& order);

// Whether an address may go into a link or an image: "http://" or
// "https://" (any case), or a path on this site ("/x", not "//x" or "/\x").
bool isShowableUrl(std::string_view url);

// {"waiting": {tone, icon, icon_class, spin, title, subtitle}} or
// {"waiting": null}.
nlohmann::json waitingPanelView(const std::optional<WaitingPanel>& panel);

}  // namespace harvella::web
