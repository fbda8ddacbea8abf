/*
 * Checks the shared page pieces, from status tones and the branch picker to item cells and header
 * buttons. Functions that return plain values are compared directly. For markup, a view function
 * first builds JSON, render() passes it to the named template, and the test searches the HTML for
 * pieces that must or must not be there. A changed class name or text in a template can therefore
 * fail a test here although the view function is unchanged.
 */
#include "components/common/components.h"

#include <gtest/gtest.h>

#include "components/items/items.h"
#include "components/layout/layout.h"
#include "lib/nav/nav.h"
#include "server/templates.h"

namespace harvella::web {
namespace {

using nlohmann::json;

// The first word does not settle the tone: the "Pending" statuses give indigo, amber, violet and
// sky. A status that is not known falls back to muted.
TEST(StatusBadge, ToneTable) {
  const struct {
    const char* status;
    const char* tone;
  } cases[] = {
      {"Draft", "muted"},
      {"Submitted to Quality", "blue"},
      {"Pending Store Manager Review", "indigo"},
      {"Pending Delivery Method", "amber"},
      {"Approved by Store Manager", "emerald"},
      {"Partially Approved", "orange"},
      {"Pending Driver Assignment", "violet"},
      {"In Transit", "purple"},
      {"Pending Area Manager Review", "sky"},
      {"Rejected by Quality", "red"},
      {"Area Manager Assigned", "cyan"},
      {"Picked Up", "fuchsia"},
      {"Received by Destination Branch", "teal"},
      {"Used", "slate"},
      {"Expired", "zinc"},
      {"Something New", "muted"},
      {"approved", "muted"},  // statuses are exact texts
  };
  for (const auto& c : cases) EXPECT_EQ(statusTone(c.status), c.tone) << c.status;
}

TEST(StatusBadge, RendersEscapedText) {
  auto html = render("components/common/status_badge", statusBadge("<b>Draft</b>"));
  EXPECT_NE(html.find("&lt;b&gt;Draft&lt;/b&gt;"), std::string::npos);
  // The second check matters because the escaped text could be present next to a raw copy.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST(BranchPicker, OffersActiveBranchesInScope) {
  // Only an explicit false takes a branch out: b1 has no "active" field and b3 has null, and both
  // are offered.
  const std::vector<json> branches = {
      {{"id", "b1"}, {"name", "Drive Thru 01"}, {"code", "DT01"}},
      {{"id", "b2"}, {"name", "Mall 01"}, {"code", "MB01"}, {"active", false}},
      {{"id", "b3"}, {"name", "Airport"}, {"code", "AP01"}, {"active", nullptr}},
  };
  const json admin = {{"app_role", "admin"}, {"email", "a@x"}};
  // The admin needs no assigned branches to see b1 and b3, while staff get just the branches
  // assigned to them.
  const json staff = {{"app_role", "branch_staff"}, {"assigned_branch_ids", {"b3"}}};

  auto ids = [](const json& view) {
    std::vector<std::string> out;
    for (const auto& o : view["picker"]["options"]) out.push_back(o["id"]);
    return out;
  };
  EXPECT_EQ(ids(branchPicker(admin, branches, {})), (std::vector<std::string>{"b1", "b3"}));
  EXPECT_EQ(ids(branchPicker(staff, branches, {})), (std::vector<std::string>{"b3"}));

  BranchPickerOptions all;
  all.includeAll = true;
  // The "all" entry is an extra option with its own value, so it can be preselected like a branch.
  // The "Select branch" text is still drawn beside it.
  all.selected = "__all__";
  auto html = render("components/common/branch_picker", branchPicker(admin, branches, all));
  EXPECT_NE(html.find("<option value=\"__all__\" selected>All branches</option>"),
            std::string::npos);
  EXPECT_NE(html.find("Select branch"), std::string::npos);
  EXPECT_NE(html.find("Drive Thru 01 (DT01)"), std::string::npos);
}

// A value within a tiny distance of a whole number is shown as that number, which hides the
// leftovers of floating-point sums. -1e-12 must give "0" and not "-0". No value and NaN both give
// an empty field.
TEST(Stepper, DisplaysValues) {
  EXPECT_EQ(stepperDisplay(std::nullopt), "");
  EXPECT_EQ(stepperDisplay(std::nan("")), "");
  EXPECT_EQ(stepperDisplay(3), "3");
  EXPECT_EQ(stepperDisplay(2.0000000001), "2");
  EXPECT_EQ(stepperDisplay(2.5), "2.5");
  EXPECT_EQ(stepperDisplay(-1), "-1");
  EXPECT_EQ(stepperDisplay(-1e-12), "0");
  EXPECT_EQ(stepperDisplay(1e20), "100000000000000000000");  // beyond a 64-bit integer
}

TEST(Layout, SidebarFootAndScriptJsonAreSafe) {
  // The initial is taken from the trimmed full name, then from the email, and is "U" when neither
  // is there.
  EXPECT_EQ(userInitial({{"full_name", "  sara"}, {"email", "x@y"}}), "S");
  EXPECT_EQ(userInitial({{"full_name", ""}, {"email", "omar@y"}}), "O");
  EXPECT_EQ(userInitial(json::object()), "U");
  // A name that begins with a multi-byte letter keeps it whole.
  EXPECT_EQ(userInitial({{"full_name", "\u00e9lise"}}), "\u00e9");
  EXPECT_EQ(userInitial({{"full_name", "\u0633\u0627\u0631\u0629"}}), "\u0633");
  EXPECT_EQ(scriptJson({{"t", "</script><b>&"}}),
            "{\"t\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"}");
  // The count is pinned, so adding or removing a palette entry means changing this number.
  EXPECT_EQ(harvella::paletteEntries().size(), 27u);
}

TEST(ItemPieces, RenderTheirViewModels) {
  const json box = {{"item_code", "CK-0200"}, {"name_en", "Cookie Box"}, {"unit", "Pcs"},
                    {"is_packed", true},      {"pack_unit", "Box"},      {"pieces_per_pack", 40}};
  const json beans = {{"item_code", "ST-0007"}, {"name_en", "Espresso Beans"}, {"unit", "Kg"}};
  ItemIdentityOptions removed;
  // The stage is turned into the short text "Removed by AM" on the line.
  removed.removedStage = "area_manager";
  // The HTML is rendered while the table is built, so a template that throws ends the test before
  // the first check. The "lacks" list matters most for the loose item, where the absence of a chip
  // is all there is to check.
  const struct {
    const char* name;
    std::string html;
    std::vector<std::string> contains, lacks;
  } cases[] = {
      {"pack rule chip of a packed item",
       render("components/items/pack_rule_chip", packRuleChipView(box)),
       {"title=\"1 Box = 40 Pcs\"", ">40 Pcs / Box<"},
       {}},
      {"no chip for a loose item",
       render("components/items/pack_rule_chip", packRuleChipView(beans)),
       {},
       {"hv-chip"}},
      {"identity of a packed line",
       render("components/items/item_identity_cell", itemIdentityCellView(box)),
       {">Cookie Box<", ">CK-0200<", ">40 Pcs / Box<"},
       {"hv-item-removed"}},
      {"identity of a removed line",
       render("components/items/item_identity_cell", itemIdentityCellView(beans, removed)),
       {"hv-item-removed", "Removed by AM", "ST-0007</span></div>"},
       {"hv-pack-rule", " · "}},
      {"packed quantity with its base line",
       render("components/items/pack_qty_display", packQtyDisplayView(box, 544, "received")),
       {"hv-qty-received", ">13.6 Box<", ">= 544 Pcs<"},
       {}},
      {"empty quantity",
       render("components/items/pack_qty_display", packQtyDisplayView(beans, nullptr)),
       {"hv-qty-empty", ">—<"},
       {"hv-qty-base"}},
  };
  // For the packed quantity, 544 Pcs ÷ 40 per Box gives the 13.6 Box expected above, with the base
  // amount on a second line. A null quantity gives a dash and no base line.
  for (const auto& c : cases) {
    for (const auto& want : c.contains)
      EXPECT_NE(c.html.find(want), std::string::npos) << c.name << ": " << want << "\n" << c.html;
    for (const auto& unwanted : c.lacks)
      EXPECT_EQ(c.html.find(unwanted), std::string::npos) << c.name << ": " << unwanted;
  }
}

}  // namespace
}  // namespace harvella::web

namespace harvella::web {
namespace {

// Each header button draws as one element of its own kind: a link, a dialog
// opener or a post, never all three.
TEST(HeaderActions, DrawOneElementPerButtonOfItsKind) {
  const json view = pageHeader("Users", "", "bi-people",
                               {{.label = "Sync Drivers", .post = "/sync", .busyLabel = "Syncing…"},
                                {.label = "Invite", .primary = true, .dialog = "/invite"},
                                {.label = "Help", .href = "/help"}});
  const std::string html = render("components/common/page_header", view);
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    // The search goes on one character after each hit, so every occurrence is counted.
    for (size_t p = html.find(needle); p != std::string::npos; p = html.find(needle, p + 1)) ++n;
    return n;
  };
  // The post and the dialog opener are buttons, and the plain link is an anchor.
  EXPECT_EQ(count("<button"), 2u);
  EXPECT_EQ(count("<a "), 1u);
  EXPECT_EQ(count("hx-post=\"/sync\""), 1u);
  // Counting the bare attribute as well shows that the dialog button and the link carry no post of
  // their own.
  EXPECT_EQ(count("hx-post="), 1u);
  EXPECT_EQ(count("hx-get=\"/invite\""), 1u);
  EXPECT_EQ(count("data-hv-busy-label=\"Syncing…\""), 1u);
  EXPECT_EQ(count("btn-primary"), 1u);
  // Without actions the wrapper is left out altogether, so no empty element takes up room in the
  // header.
  EXPECT_EQ(render("components/common/page_header", pageHeader("Plain")).find("hv-page-actions"),
            std::string::npos);
}

}  // namespace
}  // namespace harvella::web
