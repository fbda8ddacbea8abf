/*
 * Builds the view data for whatever the viewer can do next on a transfer. transferStageView maps
 * the stage name it is given to a waiting strip, the carrier choice or a single action card, and
 * transferReviewView prepares the review panel separately. The functions read only their arguments
 * and touch no database, so the caller must load the drivers, e-mails and stock rows first. Form
 * targets are the given path plus a step name, and the status the page was drawn from goes along
 * as expected_status.
 */
#include "pages/transfers/transfer_stage.h"

#include <algorithm>

#include "base/text.h"
#include "components/layout/layout.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Any other delivery method, including one not set yet, reads as "Driver".
std::string carrierWord(const json& t) {
  return textField(t, "delivery_method") == delivery_method::kAreaManager ? "Area Manager"
                                                                          : "Driver";
}

// Takes the first name that is not blank, so a driver with only an e-mail is shown by it. The
// result is empty when all three are blank.
std::string driverName(const json& d) {
  for (const char* k : {"display_name", "full_name", "email"})
    if (!trimmedField(d, k).empty()) return trimmedField(d, k);
  return "";
}

}  // namespace

// E-mails are compared trimmed and in lower case, so " AM1" and "am1" give one candidate; blank
// ones are dropped. The order of the input is otherwise kept.
json areaManagerCandidates(const json& user, const std::vector<std::string>& emails) {
  std::vector<std::string> list;
  for (const auto& e : emails)
    if (!lowerTrimmed(e).empty() &&
        std::find(list.begin(), list.end(), lowerTrimmed(e)) == list.end())
      list.push_back(lowerTrimmed(e));
  const std::string me = lowerTrimmed(textField(user, "email"));
  const bool am = isAreaManager(user) && !me.empty();
  // A viewer already in the list keeps their place; only a missing one is put in front.
  if (am && std::find(list.begin(), list.end(), me) == list.end()) list.insert(list.begin(), me);
  json out = json::array();
  for (size_t i = 0; i < list.size(); ++i) {
    // A non-empty list has exactly one selected entry: the viewer if they are an area manager,
    // wherever they stand in the list, otherwise the first. The "(you)" label depends on the
    // e-mail alone, so it can appear on an entry that is not selected.
    const bool mine = list[i] == me;
    out.push_back({{"email", list[i]},
                   {"label", mine ? list[i] + " (you)" : list[i]},
                   {"selected", am ? mine : i == 0}});
  }
  return out;
}

json transferStageView(const StageInput& in) {
  const json& t = in.transfer;
  // All three parts start as null so the keys exist whichever one is filled in below.
  json v = {{"expected_status", textField(t, "status")},
            {"delivery", nullptr},
            {"card", nullptr},
            {"waiting", nullptr}};
  const std::string& s = in.stage;
  // With no stage the whole view is null, not an object with three empty parts.
  if (s.empty()) return {{"stage_view", nullptr}};
  // rfind with position 0 matches only at the start, so this tests for the prefix. The wording for
  // each waiting stage comes from waitingMessage.
  if (s.rfind("waiting_", 0) == 0) {
    v["waiting"] = {{"title", "Next step"}, {"text", waitingMessage(s, t)}};
    return {{"stage_view", v}};
  }
  const std::string from = textField(t, "from_branch_name"), to = textField(t, "to_branch_name");
  if (s == "delivery_method") {
    json candidates = areaManagerCandidates(in.user, in.areaManagerEmails);
    json drivers = json::array();
    // A driver without an e-mail is left out, because the e-mail is what identifies the choice.
    for (const auto& d : in.drivers)
      if (!trimmedField(d, "email").empty())
        drivers.push_back(
            {{"email", lowerTrimmed(textField(d, "email"))}, {"name", driverName(d)}});
    v["delivery"] = {
        {"text",
         "The load moves from " + from + " to " + to +
             ". \"Area Manager delivers\" means an Area Manager personally picks it up and "
             "drops it off; \"Assign a driver\" means a driver handles the trip end to end."},
        {"am_action", in.path + "/deliver-am"},
        {"driver_action", in.path + "/deliver-driver"},
        {"candidates", candidates},
        {"no_candidates", candidates.empty()},
        {"drivers", drivers},
        {"no_drivers", drivers.empty()}};
    return {{"stage_view", v}};
  }
  const std::string carrier = carrierWord(t);
  // These defaults give every card both keys. Pickup overrides both, receive only the photo, and
  // preparing and ready neither.
  json card = {{"photo", nullptr}, {"notes", false}};
  if (s == "preparing") {
    card.update({{"key", "preparing"},
                 {"title", "Start preparing the transfer"},
                 {"text", "The " + asciiLower(carrier) +
                              " will be notified that preparation has started. Mark the load ready "
                              "once it is packed."},
                 {"button", "Start preparing"},
                 {"action", in.path + "/preparing"}});
  } else if (s == "ready") {
    card.update({{"key", "ready"},
                 {"title", "Mark Ready for Pickup"},
                 {"text", "The " + asciiLower(carrier) +
                              " will receive an urgent alert the moment you confirm. Make sure the "
                              "load is fully packed before continuing."},
                 {"button", "Mark Ready for Pickup"},
                 {"action", in.path + "/ready"}});
  } else if (s == "pickup") {
    card.update(
        {{"key", "pickup"},
         {"title", "Confirm pickup from " + from},
         {"text", "You are picking up from " + from + " and will deliver to " + to +
                      ". Take a photo of the load before you leave."},
         {"button", "Confirm pickup · go in transit"},
         {"photo",
          {{"name", "photo_url"}, {"label", "Pickup photo"}, {"required", true}, {"value", ""}}},
         {"notes", true},
         {"action", in.path + "/pickup"}});
  } else if (s == "receive") {
    card.update(
        {{"key", "receive"},
         {"title", "Confirm receipt at " + to},
         {"text", "Final step. Stock will be moved out of " + from + " and into " + to +
                      " only after you confirm."},
         {"button", "Confirm receipt · move stock"},
         {"photo",
          {{"name", "photo_url"}, {"label", "Receipt photo"}, {"required", true}, {"value", ""}}},
         {"action", in.path + "/receive"}});
  } else {
    // A stage name not handled above shows nothing, so a new stage needs its own branch here.
    return {{"stage_view", nullptr}};
  }
  v["card"] = std::move(card);
  return {{"stage_view", v}};
}

// Joins the transfer's lines to the source's stock rows by item_id. When there are no stock rows
// the lines are left out as well, and no_stock tells the page so.
json transferReviewView(const json& t, const json& stockRows, const std::string& path) {
  json lines = json::array();
  if (!stockRows.empty()) {
    const json& stored = fieldOf(t, "lines");
    if (stored.is_array())
      for (const auto& l : stored) {
        // Available starts as the line's own quantity and is replaced when a stock row matches. A
        // line of 12 with 5 in stock gets 5; with no row for the item it stays 12.
        json line = {{"item_id", textField(l, "item_id")},
                     {"item_code", textField(l, "item_code")},
                     {"name_en", textField(l, "name_en")},
                     {"name_ar", textField(l, "name_ar")},
                     {"unit", textField(l, "unit")},
                     {"quantity", numberOr0(fieldOf(l, "quantity"))},
                     {"available", numberOr0(fieldOf(l, "quantity"))}};
        // The loop does not stop at a match, so the last row for an item wins. Each row must carry
        // "available", since reading a missing key of a const json object is undefined; the pack
        // fields are optional and tested first.
        for (const auto& row : stockRows)
          if (textField(row, "item_id") == textField(l, "item_id")) {
            line["available"] = row["available"];
            for (const char* k : {"is_packed", "pieces_per_pack", "pack_label"})
              if (row.contains(k)) line[k] = row[k];
          }
        lines.push_back(std::move(line));
      }
  }
  json data = {{"candidates", stockRows}, {"lines", lines}};
  return {{"review",
           {{"approve_action", path + "/approve"},
            {"reject_action", path + "/reject"},
            {"expected_status", textField(t, "status")},
            {"data", scriptJson(data)},
            {"picker_readonly", true},
            {"no_stock", stockRows.empty()}}}};
}

}  // namespace harvella::web
