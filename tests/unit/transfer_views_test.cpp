// The transfer page's read-only pieces: the activity timeline (and its
// reconstruction for older rows), the removed-items banner, pack-aware
// quantities, and the area manager's destination chips.
#include "components/transfers/transfer_views.h"

#include <gtest/gtest.h>

#include "pages/transfers/transfer_new.h"
#include "pages/transfers/transfer_stage.h"

namespace harvella::web {
namespace {

using nlohmann::json;

// Reduces a timeline to its statuses so that order and count are compared together. An entry
// without a status becomes an empty string instead of vanishing, so it still shows up as a
// difference.
std::vector<std::string> statuses(const json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.value("status", ""));
  return out;
}

// With no stored timeline, entries are derived from the row's date fields and status. `base` has
// no field for transit, yet In Transit appears between approval and receipt. A row with nothing to
// go on gives an empty list, not a placeholder.
TEST(TransferTimeline, OlderRowsAreRebuiltFromTheirFields) {
  struct Case {
    const char* name;
    json transfer;
    std::vector<std::string> expected;
  };
  const json base = {{"issued_at", "2026-04-20T08:00:00Z"},
                     {"issued_by_email", "bs@x.test"},
                     {"area_manager_reviewed_at", "2026-04-20T09:00:00Z"},
                     {"received_at", "2026-04-21T09:00:00Z"},
                     {"status", "Received"}};
  // Has the same review time as `base`, so the time alone can't mean approval; the status and
  // reason turn that entry into a rejection, and nothing follows it.
  json rejected = {{"issued_at", "2026-04-20T08:00:00Z"},
                   {"area_manager_reviewed_at", "2026-04-20T09:00:00Z"},
                   {"area_manager_rejection_reason", "No stock"},
                   {"status", "Rejected by Area Manager"}};
  // A v2 row starts under its own first status, not "Submitted", though both come from
  // `issued_at`.
  json v2 = {{"flow_version", "v2"}, {"issued_at", "2026-04-20T08:00:00Z"}};
  const std::vector<Case> cases = {
      {"submitted, approved, in transit, received",
       base,
       {"Submitted", "Approved by Area Manager", "In Transit", "Received"}},
      {"rejected", rejected, {"Submitted", "Rejected by Area Manager"}},
      {"v2 row without a timeline", v2, {"Pending Area Manager Review"}},
      {"nothing to rebuild", json::object(), {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(statuses(transferTimelineEntries(c.transfer)), c.expected) << c.name;
  // The reason travels as the notes of the second entry, the rejection itself.
  EXPECT_EQ(transferTimelineEntries(rejected)[1]["notes"], "No stock");

  // A stored timeline is shown as it is.
  json stored = base;
  // Added to a row that could be rebuilt into four entries, so getting just one back shows the
  // stored timeline wins and the two aren't merged.
  stored["status_timeline"] = json::array({{{"status", "Closed"}}});
  EXPECT_EQ(statuses(transferTimelineEntries(stored)), std::vector<std::string>{"Closed"});
}

// A status without a label of its own is shown unchanged, so a new one stays readable before it is
// given wording.
TEST(TransferTimeline, LabelsAndTheEmptyState) {
  EXPECT_EQ(transferTimelineLabel("Pending Area Manager Review"),
            "Submitted — pending Area Manager review");
  EXPECT_EQ(transferTimelineLabel("Pending Delivery Method"), "Awaiting delivery method");
  EXPECT_EQ(transferTimelineLabel("Picked Up"), "Picked up from source");
  EXPECT_EQ(transferTimelineLabel("Something else"), "Something else");
  const json view = transferActivityView(json::object(), {}, {}, {});
  EXPECT_EQ(view["activity"]["empty"], "No activity recorded yet.");

  // A revision replaces the entry's notes.
  const json t = {{"status_timeline",
                   json::array({{{"status", "Approved by Area Manager"},
                                 {"notes", "Revised 1 line"},
                                 {"revision_diff_id", "r1"}},
                                {{"status", "Pending Delivery Method"}, {"notes", "plain"}}})}};
  const json rev = {{"id", "r1"},
                    {"summary_text", "Revised 1 line · 1 removed"},
                    {"decision", "approved_with_changes"}};
  // The first entry's `revision_diff_id` finds r1 in the map, so its note becomes null and the
  // summary isn't shown twice. The second entry has no such id and keeps its plain note.
  const json v = transferActivityView(t, {{"r1", rev}}, {}, {});
  EXPECT_TRUE(v["activity"]["entries"][0]["revision"].is_object());
  EXPECT_TRUE(v["activity"]["entries"][0]["note"].is_null());
  EXPECT_EQ(v["activity"]["entries"][1]["note"], "plain");
}

// An empty list gives null, which means no banner, instead of a banner counting zero.
TEST(TransferViews, RemovedBannerCountsAndDescribesLines) {
  EXPECT_TRUE(removedBannerView({{"removed_lines", json::array()}})["removed"].is_null());
  const json one = removedBannerView({{"removed_lines", json::array({{{"name_en", "Cups"},
                                                                      {"item_code", "CUP"},
                                                                      {"unit", "Pcs"},
                                                                      {"requested_qty", 80}}})}});
  EXPECT_EQ(one["removed"]["title"], "1 item removed by Area Manager");
  EXPECT_EQ(one["removed"]["lines"][0]["requested"], "requested 80 Pcs");
  // Two empty objects are enough for the plural title. They also show that lines with no name,
  // unit or quantity are counted and don't raise an error.
  const json two =
      removedBannerView({{"removed_lines", json::array({json::object(), json::object()})}});
  EXPECT_EQ(two["removed"]["title"], "2 items removed by Area Manager");
}

// The line holds the base quantity and the item master holds the pack size: 100 pieces at 40 per
// pack read as 2.5 Box, with "= 100 Pcs" beneath. Part packs are shown as a fraction, not rounded.
TEST(TransferViews, PackedLinesShowPacksWithTheBaseBeneath) {
  const ItemsById masters = {{"cups",
                              {{"id", "cups"},
                               {"unit", "Pcs"},
                               {"is_packed", true},
                               {"pack_unit", "Box"},
                               {"pieces_per_pack", 40}}}};
  // Cups have no received quantity and milk has one, so a single table covers both states of that
  // column. Milk is also missing from `masters`, which must not stop its row from being drawn.
  const json t = {
      {"lines",
       json::array(
           {{{"item_id", "cups"}, {"unit", "Pcs"}, {"quantity", 100}},
            {{"item_id", "milk"}, {"unit", ""}, {"quantity", 3}, {"received_quantity", 3}}})}};
  const json v = transferItemsView(t, masters);
  EXPECT_EQ(v["items"]["title"], "Items (2)");
  const json& cups = v["items"]["rows"][0];
  EXPECT_EQ(cups["sent"]["qty"]["text"], "2.5 Box");
  EXPECT_EQ(cups["sent"]["qty"]["base_line"], "= 100 Pcs");
  // Not yet received is marked as empty, which keeps it distinct from a received quantity of zero.
  EXPECT_EQ(cups["received"]["qty"]["empty"], true);
  const json& milk = v["items"]["rows"][1];
  EXPECT_EQ(milk["unit"], "—");
  EXPECT_TRUE(milk["cell"]["name_ar"].is_null());  // an empty text would draw its separator
  EXPECT_EQ(milk["received"]["qty"]["text"], "3");

  // The line's own pack fields win over the master's.
  const json own = linePackSource({{"item_id", "cups"}, {"pieces_per_pack", 20}}, masters);
  EXPECT_EQ(own["pieces_per_pack"], 20);
  EXPECT_EQ(own["pack_unit"], "Box");
}

// Exactly one candidate is preselected in each non-empty list here, and it is the first, so order
// decides the default.
TEST(TransferCarrier, TheActingAreaManagerComesFirstAndIsPreselected) {
  const json am = {{"email", "me@x.test"}, {"app_role", "area_manager"}};
  const json ops = {{"email", "ops@x.test"}, {"app_role", "operations_manager"}};
  // The acting area manager isn't in the list passed in and is put in front of it, giving two
  // candidates from one address.
  const json c = areaManagerCandidates(am, {"other@x.test"});
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0]["label"], "me@x.test (you)");
  EXPECT_EQ(c[0]["selected"], true);
  EXPECT_EQ(c[1]["selected"], false);
  const json o = areaManagerCandidates(ops, {"a@x.test", "A@x.test", "b@x.test"});
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0]["selected"], true);
  EXPECT_TRUE(areaManagerCandidates(ops, {}).empty());
}

// "in" holds destinations that can be picked now, and "out" those that need an exception first.
// The source itself and the inactive branch appear in neither.
TEST(DestinationChips, ExceptionsDecideWhereABranchIsShown) {
  const std::vector<json> branches = {
      {{"id", "a"}, {"name", "A"}}, {{"id", "b"}, {"name", "B"}},
      {{"id", "x"}, {"name", "X"}}, {{"id", "y"}, {"name", "Y"}},
      {{"id", "z"}, {"name", "Z"}}, {{"id", "off"}, {"name", "Off"}, {"active", false}}};
  // One exception for each outcome: Approved opens x, Submitted leaves y waiting, and Used no
  // longer counts, so z must be requested again.
  const std::vector<json> exceptions = {
      {{"from_branch_id", "a"}, {"to_branch_id", "x"}, {"status", "Approved"}},
      {{"from_branch_id", "a"}, {"to_branch_id", "y"}, {"status", "Submitted"}},
      {{"from_branch_id", "a"}, {"to_branch_id", "z"}, {"status", "Used"}}};
  // Flattens a chip to "id" or "id:tag". Chips are read as const, where indexing a missing key
  // isn't allowed, so each must carry `tag` even when it is null.
  auto ids = [](const json& chips) {
    std::vector<std::string> out;
    for (const auto& c : chips)
      out.push_back(c["id"].get<std::string>() +
                    (c["tag"].is_string() ? ":" + c["tag"].get<std::string>() : ""));
    return out;
  };
  // The area is {a, b}, so b needs no tag, while x joins it through the approval and is tagged to
  // show why. The last argument marks x as chosen.
  const json fromA = destinationChips(branches, "a", {"a", "b"}, exceptions, "x");
  EXPECT_EQ(ids(fromA["in"]), (std::vector<std::string>{"b", "x:Approved"}));
  EXPECT_EQ(ids(fromA["out"]), (std::vector<std::string>{"y:Pending", "z:Request"}));
  EXPECT_EQ(fromA["in"][1]["chosen"], true);
  // From another source the approved exception does not apply.
  const json fromB = destinationChips(branches, "b", {"a", "b"}, exceptions, "");
  EXPECT_EQ(ids(fromB["in"]), (std::vector<std::string>{"a"}));
  // An approval is tied to its source, so x drops back to Request. A waiting request isn't: y was
  // submitted from a and still shows Pending from b.
  EXPECT_EQ(ids(fromB["out"]), (std::vector<std::string>{"x:Request", "y:Pending", "z:Request"}));
  // The link carries the current source and the chip's branch, so the request form can open with
  // both filled in.
  EXPECT_EQ(fromB["out"][0]["request_href"], "/transfer-exceptions/new?from=b&to=x");
}

}  // namespace
}  // namespace harvella::web
