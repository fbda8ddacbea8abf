// Branches, users and drivers: the pure rules (area manager lists, driver
// copies, the branch form, the user edit and invitation, the two lists).
#include <gtest/gtest.h>

#include "lib/branches/branch_form.h"
#include "lib/people/area_managers.h"
#include "lib/people/user_form.h"
#include "pages/master/people_view.h"
#include "services/sync_area_managers.h"
#include "services/sync_drivers.h"

namespace harvella {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Builds the record in memory only. An empty role leaves app_role out altogether, which is how the
// cases below describe a user with no role yet.
json aUser(const std::string& email, const std::string& role, json branches = json::array()) {
  json u = {{"id", "u-" + email}, {"email", email}, {"assigned_branch_ids", std::move(branches)}};
  if (!role.empty()) u["app_role"] = role;
  return u;
}

// --- Area manager lists ---------------------------------------------------------------------

TEST(AreaManagers, EmailsFromUsers) {
  struct Case {
    const char* name;
    std::vector<json> users;
    std::string branch;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {"area manager of the branch",
       {aUser("am@x.co", "area_manager", {"A", "B"})},
       "A",
       {"am@x.co"}},
      {"other branch", {aUser("am@x.co", "area_manager", {"B"})}, "A", {}},
      {"not an area manager", {aUser("bm@x.co", "branch_manager", {"A"})}, "A", {}},
      {"legacy platform admin still counts by app_role",
       {json{{"email", "am@x.co"},
             {"app_role", "area_manager"},
             {"role", "admin"},
             {"assigned_branch_ids", {"A"}}}},
       "A",
       {"am@x.co"}},
      {"branches not a list",
       {json{{"email", "am@x.co"}, {"app_role", "area_manager"}, {"assigned_branch_ids", "A"}}},
       "A",
       {}},
      {"no e-mail, blank e-mail, duplicate in other case",
       {json{{"app_role", "area_manager"}, {"assigned_branch_ids", {"A"}}},
        aUser("  ", "area_manager", {"A"}), aUser(" Am@X.co ", "area_manager", {"A"}),
        aUser("am@x.co", "area_manager", {"A"}), aUser("two@x.co", "area_manager", {"A"})},
       "A",
       {"am@x.co", "two@x.co"}},
      {"empty branch id", {aUser("am@x.co", "area_manager", {""})}, "", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(areaManagerEmailsFromUsers(c.branch, c.users), c.expected) << c.name;
}

TEST(AreaManagers, BranchOwnList) {
  EXPECT_EQ(branchAreaManagerEmails(json()), Strings{});
  EXPECT_EQ(branchAreaManagerEmails(json{{"area_manager_emails", "a@x.co"}}), Strings{});
  EXPECT_EQ(branchAreaManagerEmails(
                json{{"area_manager_emails", {"a@x.co", "", " ", 7, "a@x.co", "b@x.co"}}}),
            (Strings{"a@x.co", "b@x.co"}));
}

TEST(AreaManagers, MovingAnAreaManagerRecomputesBothBranches) {
  const json before = aUser("am@x.co", "area_manager", {"A", "C"});
  const json after = aUser("am@x.co", "area_manager", {"B", "C"});
  const json other = aUser("other@x.co", "area_manager", {"A"});
  const auto touched = branchesTouchedByUserChange(before, after);
  // The old branches come first and then those only the new record has. C is in both and appears
  // once, and it is recomputed although nothing changed there.
  EXPECT_EQ(touched, (Strings{"A", "C", "B"}));
  // The users passed in are those after the edit, so A is rebuilt from whoever is left and B gains
  // the e-mail.
  const auto lists = areaManagerEmailsByBranch(touched, {after, other});
  EXPECT_EQ(lists.at("A"), Strings{"other@x.co"});
  EXPECT_EQ(lists.at("B"), Strings{"am@x.co"});
  EXPECT_EQ(lists.at("C"), Strings{"am@x.co"});

  // Leaving the role: every former branch loses the e-mail.
  const json demoted = aUser("am@x.co", "store_staff", {"A", "C"});
  const auto lists2 =
      areaManagerEmailsByBranch(branchesTouchedByUserChange(before, demoted), {demoted});
  // A branch left without managers still has an entry with an empty list. Without that entry at()
  // would throw, and a caller would have nothing to write over the old list.
  EXPECT_EQ(lists2.at("A"), Strings{});
  EXPECT_EQ(lists2.at("C"), Strings{});
}

TEST(AreaManagers, UniqueBranchIds) {
  // Empty ids are dropped and the first occurrence sets the order.
  EXPECT_EQ(uniqueBranchIds({"", "A", "B", "A", ""}), (Strings{"A", "B"}));
  EXPECT_EQ(uniqueBranchIds({}), Strings{});
}

// --- Which syncs a user edit needs ------------------------------------------------------------

TEST(UserChange, SyncsNeeded) {
  struct Case {
    const char* name;
    json before, after;
    Strings amBranches;
    bool driver;
  };
  // The area manager branches join those before and after the edit, but only when one side has
  // that role: the change from {A} to {B} gives A and B for an area manager and nothing for branch
  // staff. The driver flag is raised both on gaining the role and on losing it, since the copy has
  // to be switched on or off.
  const std::vector<Case> cases = {
      {"area manager moved",
       aUser("a@x.co", "area_manager", {"A"}),
       aUser("a@x.co", "area_manager", {"B"}),
       {"A", "B"},
       false},
      {"became area manager",
       aUser("a@x.co", "", {"A"}),
       aUser("a@x.co", "area_manager", {"A"}),
       {"A"},
       false},
      {"stopped being area manager",
       aUser("a@x.co", "area_manager", {"A", "B"}),
       aUser("a@x.co", "store_staff", {}),
       {"A", "B"},
       false},
      {"became driver", aUser("a@x.co", "store_staff"), aUser("a@x.co", "driver", {"A"}), {}, true},
      {"stopped being driver",
       aUser("a@x.co", "driver", {"A"}),
       aUser("a@x.co", "store_staff"),
       {},
       true},
      {"branch roles only",
       aUser("a@x.co", "branch_staff", {"A"}),
       aUser("a@x.co", "branch_manager", {"B"}),
       {},
       false},
  };
  for (const auto& c : cases) {
    const auto s = syncsForUserChange(c.before, c.after);
    EXPECT_EQ(s.areaManagerBranchIds, c.amBranches) << c.name;
    EXPECT_EQ(s.driver, c.driver) << c.name;
    // A user who had no role reports an empty old role, not null.
    EXPECT_EQ(s.oldRole, c.before.value("app_role", "")) << c.name;
  }
}

// --- Driver copies --------------------------------------------------------------------------

TEST(Drivers, PayloadFromUser) {
  const json full = {{"email", "d@x.co"},      {"full_name", "Sami Driver"},
                     {"display_name", "Sami"}, {"phone", "0500"},
                     {"app_role", "driver"},   {"assigned_branch_ids", {"A", "B"}}};
  // Whole objects are compared, so an extra key would fail too. The role is not copied, and active
  // is set to true without looking at the user.
  EXPECT_EQ(driverPayloadFromUser(full), (json{{"email", "d@x.co"},
                                               {"full_name", "Sami Driver"},
                                               {"display_name", "Sami"},
                                               {"phone", "0500"},
                                               {"assigned_branch_ids", {"A", "B"}},
                                               {"active", true}}));
  // A null or absent text becomes an empty string and branches that are not a list become an empty
  // one, so the copy has every field with its expected type.
  const json sparse = {
      {"email", "d@x.co"}, {"display_name", nullptr}, {"assigned_branch_ids", "A"}};
  EXPECT_EQ(driverPayloadFromUser(sparse), (json{{"email", "d@x.co"},
                                                 {"full_name", ""},
                                                 {"display_name", ""},
                                                 {"phone", ""},
                                                 {"assigned_branch_ids", json::array()},
                                                 {"active", true}}));
}

TEST(Drivers, WhichCopiesToDeactivate) {
  const std::vector<json> users = {aUser("still@x.co", "driver"),
                                   aUser("former@x.co", "store_staff")};
  const std::vector<json> drivers = {
      {{"id", "d1"}, {"email", "STILL@x.co"}, {"active", true}},   // still a driver (case)
      {{"id", "d2"}, {"email", "former@x.co"}, {"active", true}},  // no longer a driver
      {{"id", "d3"}, {"email", "gone@x.co"}, {"active", true}},    // no user at all
      {{"id", "d4"}, {"email", "old@x.co"}, {"active", false}},    // already inactive
  };
  // A copy is retired when no user with its e-mail is a driver, and e-mails are compared without
  // regard to case. A copy already inactive is left out, which spares a needless write.
  EXPECT_EQ(driversToDeactivate(drivers, users), (Strings{"d2", "d3"}));
}

// --- Branch form ----------------------------------------------------------------------------

BranchFormInput aBranchForm() {
  // Code and name are padded with spaces on purpose: validation has to accept them and the payload
  // has to trim them.
  BranchFormInput f;
  f.code = " BR01 ";
  f.name = " Olaya ";
  return f;
}

TEST(BranchForm, Validation) {
  struct Case {
    const char* name;
    std::function<void(BranchFormInput&)> change;
    std::optional<std::string> expected;
  };
  // Each case makes one change to a valid form, so the message can come from that change alone.
  // The ids are optional: blank or only spaces passes, while anything but digits is refused, and
  // the negative number gets the same message as "12a".
  const std::vector<Case> cases = {
      {"valid", [](BranchFormInput&) {}, std::nullopt},
      {"blank name", [](BranchFormInput& f) { f.name = "  "; }, "Name and code are required"},
      {"blank code", [](BranchFormInput& f) { f.code = ""; }, "Name and code are required"},
      {"unknown type", [](BranchFormInput& f) { f.branch_type = "Kiosk"; }, "Choose a branch type"},
      {"odoo id not a number", [](BranchFormInput& f) { f.odoo_pos_config_id = "12a"; },
       "POS Config ID must be a whole number"},
      {"negative warehouse", [](BranchFormInput& f) { f.odoo_warehouse_id = "-3"; },
       "Warehouse ID must be a whole number"},
      {"blank odoo ids are fine",
       [](BranchFormInput& f) {
         f.odoo_pos_config_id = " ";
         f.odoo_warehouse_id = "";
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = aBranchForm();
    c.change(f);
    EXPECT_EQ(validateBranchForm(f), c.expected) << c.name;
  }
}

TEST(BranchForm, DefaultsOfANewBranch) {
  // An untouched form describes an active branch that may order daily and uses the POS. Delivery
  // has to be switched on, and no order days or managers are chosen in advance.
  const BranchFormInput f;
  EXPECT_EQ(f.branch_type, "Branch");
  EXPECT_TRUE(f.allowed_store_order_days.empty());
  EXPECT_TRUE(f.can_order_central_kitchen_daily);
  EXPECT_TRUE(f.pos_enabled);
  EXPECT_FALSE(f.supports_delivery);
  EXPECT_TRUE(f.active);
  EXPECT_TRUE(f.area_manager_emails.empty());
}

TEST(BranchForm, FromRecordReadsMissingFlagsByTheirRules) {
  const auto f = branchFormFromRecord({{"code", "BR02"},
                                       {"allowed_store_order_days", {5, 1, "3", 9, 1}},
                                       {"odoo_pos_config_id", 14}});
  // The days are cleaned on reading: the text "3" counts as a number, 9 is outside the week, the
  // second 1 is dropped and the rest is sorted, so {5, 1, "3", 9, 1} gives 1, 3, 5.
  EXPECT_EQ(f.allowed_store_order_days, (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE(f.pos_enabled);         // missing counts as on
  EXPECT_FALSE(f.supports_delivery);  // only true counts
  EXPECT_TRUE(f.can_order_central_kitchen_daily);
  EXPECT_TRUE(f.active);
  // The stored number becomes text, because the form edits the id as text and checks it when
  // saving.
  EXPECT_EQ(f.odoo_pos_config_id, "14");
  // Only an explicit false turns off the flags that default to on. The text "yes" is not the
  // boolean true, so delivery stays off.
  const auto off = branchFormFromRecord({{"pos_enabled", false},
                                         {"can_order_central_kitchen_daily", false},
                                         {"active", false},
                                         {"supports_delivery", "yes"}});
  EXPECT_FALSE(off.pos_enabled);
  EXPECT_FALSE(off.can_order_central_kitchen_daily);
  EXPECT_FALSE(off.active);
  EXPECT_FALSE(off.supports_delivery);
}

TEST(BranchForm, PayloadOfANewBranch) {
  auto f = aBranchForm();
  f.allowed_store_order_days = {0, 3};
  f.area_manager_emails = {"am@x.co"};
  f.odoo_pos_config_id = " 12 ";
  // Without a second argument the payload is that of a new branch, so the shared flags and the
  // manager list are written as well.
  const json p = branchWritePayload(f);
  EXPECT_EQ(p, (json{{"code", "BR01"},
                     {"branch_type", "Branch"},
                     {"name", "Olaya"},
                     {"allowed_store_order_days", {0, 3}},
                     {"can_order_central_kitchen_daily", true},
                     {"active", true},
                     {"notes", ""},
                     {"pos_enabled", true},
                     {"supports_delivery", false},
                     {"area_manager_emails", {"am@x.co"}},
                     {"odoo_pos_config_id", 12}}));
  // Checked apart from the comparison above, because nlohmann::json treats 12 and 12.0 as equal
  // and would let a floating point id through.
  EXPECT_TRUE(p["odoo_pos_config_id"].is_number_integer());
  EXPECT_FALSE(p.contains("odoo_warehouse_id"));  // empty: an edit keeps the stored id
}

TEST(BranchForm, EditWritesSharedFieldsOnlyWhenTheDialogChangedThem) {
  // Holds the values the dialog opened with. A shared field that still equals them is left out of
  // the payload, so saving an unrelated edit does not overwrite what another screen may have
  // stored in the meantime.
  BranchFormInput shown;
  shown.pos_enabled = true;
  shown.supports_delivery = false;
  shown.area_manager_emails = {"a@x.co", "b@x.co"};
  struct Case {
    const char* name;
    std::function<void(BranchFormInput&)> change;
    Strings written;
    Strings left;
  };
  const std::vector<Case> cases = {
      {"nothing changed",
       [](BranchFormInput&) {},
       {},
       {"pos_enabled", "supports_delivery", "area_manager_emails"}},
      {"same managers in another order",
       [](BranchFormInput& f) {
         // The managers are compared as a set: the same two addresses in another order are no
         // change.
         f.area_manager_emails = {"b@x.co", "a@x.co"};
       },
       {},
       {"area_manager_emails"}},
      {"delivery switched on",
       [](BranchFormInput& f) { f.supports_delivery = true; },
       {"supports_delivery"},
       {"pos_enabled", "area_manager_emails"}},
      {"POS switched off and a manager unticked",
       [](BranchFormInput& f) {
         f.pos_enabled = false;
         f.area_manager_emails = {"a@x.co"};
       },
       {"pos_enabled", "area_manager_emails"},
       {"supports_delivery"}},
  };
  for (const auto& c : cases) {
    auto f = aBranchForm();
    // The three shared fields start out equal to what was shown, so only the case's own change can
    // make a difference.
    f.pos_enabled = shown.pos_enabled;
    f.supports_delivery = shown.supports_delivery;
    f.area_manager_emails = shown.area_manager_emails;
    c.change(f);
    const json p = branchWritePayload(f, shown);
    // Presence of the key is what counts here, because a key with an unchanged value would still
    // be written.
    for (const auto& k : c.written) EXPECT_TRUE(p.contains(k)) << c.name << ": " << k;
    for (const auto& k : c.left) EXPECT_FALSE(p.contains(k)) << c.name << ": " << k;
    EXPECT_EQ(p["name"], "Olaya") << c.name;  // the form's own fields always
  }
}

// --- User edit and invitation ---------------------------------------------------------------

TEST(UserEdit, ValidationAndPayload) {
  const std::set<std::string> branches = {"A", "B"};
  // The first field is the display name, which may be blank. The role has to be a known one, and
  // every chosen branch has to be in the set, so one stale id is enough to refuse the edit.
  EXPECT_EQ(validateUserEdit({"", "area_manager", {"A", "B"}}, branches), std::nullopt);
  EXPECT_EQ(validateUserEdit({"", "regional_boss", {}}, branches), "Choose a role");
  EXPECT_EQ(validateUserEdit({"", "", {}}, branches), "Choose a role");
  EXPECT_EQ(validateUserEdit({"", "driver", {"A", "Z"}}, branches),
            "A chosen branch no longer exists");

  // The name is trimmed, and the branch ids lose the empty one and the repeat: {A, "", A, B}
  // becomes {A, B}.
  EXPECT_EQ(
      userEditPayload({"  Sami  ", "driver", {"A", "", "A", "B"}}),
      (json{
          {"app_role", "driver"}, {"assigned_branch_ids", {"A", "B"}}, {"display_name", "Sami"}}));
  // A name of spaces only reads as null, not as an empty string.
  EXPECT_TRUE(userEditPayload({"   ", "driver", {}})["display_name"].is_null());
}

TEST(UserInvite, EmailCheck) {
  struct Case {
    const char* email;
    bool valid;
  };
  const Case cases[] = {
      {"sara@harvella.com", true},
      {"a@b.c", true},
      {"first.last@mail.co.sa", true},
      {"a@b.c.", true},
      {"a@b", false},
      {"@b.c", false},
      {"a@.c", false},
      {"a@b.", false},
      {"a b@c.d", false},
      {"a@b@c.d", false},
      {"", false},
      {"a@b .c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidInviteEmail(c.email), c.valid) << c.email;
}

// --- The two lists ----------------------------------------------------------------------------

TEST(BranchesList, Rows) {
  // The first branch leaves out its type and several flags to show the defaults in the list. The
  // second sets them or switches them off.
  const std::vector<json> branches = {
      {{"id", "b1"},
       {"code", "BR01"},
       {"name", "Olaya"},
       {"allowed_store_order_days", {6, 0, 3}},
       {"area_manager_emails", {"a@x.co", "b@x.co"}},
       {"supports_delivery", true}},
      {{"id", "b2"},
       {"code", "CK"},
       {"name", "Kitchen"},
       {"branch_type", "Central Kitchen"},
       {"area_manager_emails", json::array()},
       {"can_order_central_kitchen_daily", false},
       {"active", false}},
  };
  const json v = web::branchesListView(branches);
  EXPECT_EQ(v["subtitle"], "2 branches configured");
  const json& r1 = v["rows"][0];
  // Day numbers start with 0 for Sunday and are sorted before they are named, so {6, 0, 3} gives
  // Sun, Wed, Sat.
  EXPECT_EQ(r1["days"], (json{"Sun", "Wed", "Sat"}));
  EXPECT_EQ(r1["managers"], "2 assigned");
  EXPECT_EQ(r1["managers_missing"], false);
  // The flag is absent from this record, and absent counts as allowed, just as in the branch form.
  EXPECT_EQ(r1["ck_daily"], "✓");
  EXPECT_EQ(r1["delivery"], "Apps");
  EXPECT_EQ(r1["active_label"], "Active");
  EXPECT_EQ(r1["type"], "Branch");
  const json& r2 = v["rows"][1];
  // An empty manager list is flagged on its own, apart from the text in the managers column.
  EXPECT_EQ(r2["managers_missing"], true);
  EXPECT_EQ(r2["no_days"], true);
  EXPECT_EQ(r2["ck_daily"], "—");
  EXPECT_EQ(r2["delivery"], "—");
  EXPECT_EQ(r2["active_label"], "Inactive");
}

TEST(UsersList, NamesAndInitials) {
  struct Case {
    json user;
    const char* initials;
    const char* name;
  };
  // The name is the first that is not blank out of the display name, the full name and the part of
  // the e-mail before the @, and a dash if there is none. Initials come from at most the first two
  // words in capitals: "sami al harbi" gives SA, while "omar.k" is one word and gives O. The
  // Arabic row shows that whole characters are taken, not bytes.
  const Case cases[] = {
      {{{"display_name", "sami al harbi"}, {"full_name", "Ignored"}, {"email", "s@x.co"}},
       "SA",
       "sami al harbi"},
      {{{"display_name", " "}, {"full_name", "Nora Q"}, {"email", "n@x.co"}}, "NQ", "Nora Q"},
      {{{"email", "omar.k@x.co"}}, "O", "omar.k"},
      {{{"full_name", "عمر خالد"}}, "عخ", "عمر خالد"},
      {json::object(), "", "—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::userInitials(c.user), c.initials) << c.user.dump();
    EXPECT_EQ(web::userVisibleName(c.user), c.name) << c.user.dump();
  }
}

TEST(UsersList, SearchCountAndBranchChips) {
  std::vector<json> branches;
  // Five branches, so that a user assigned to all of them has more than the three chips a row
  // shows.
  for (int i = 1; i <= 5; ++i)
    branches.push_back({{"id", "b" + std::to_string(i)},
                        {"code", "BR0" + std::to_string(i)},
                        {"name", "Branch " + std::to_string(i)}});
  const std::vector<json> users = {
      {{"id", "u1"},
       {"email", "sara@x.co"},
       {"full_name", "Sara M"},
       {"app_role", "area_manager"},
       {"assigned_branch_ids", {"b1", "gone", "b2", "b3", "b4", "b5"}}},
      {{"id", "u2"}, {"email", "omar@x.co"}, {"display_name", "Boss"}},
  };
  const json all = web::usersListView(users, branches, "");
  // With no total passed, the count is that of the users given.
  EXPECT_EQ(all["count_label"], "2 users");
  const json& sara = all["rows"][0];
  EXPECT_EQ(sara["role_label"], "Area Manager");
  // Six ids are assigned. The unknown one is dropped before the chips are counted, so three of the
  // remaining five are shown and two are left for "+2 more". Had it been counted, the label would
  // promise a branch that the title cannot list.
  ASSERT_EQ(sara["chips"].size(), 3u);
  EXPECT_EQ(sara["chips"][2]["code"], "BR03");  // the missing branch is skipped
  EXPECT_EQ(sara["more_label"], "+2 more");
  // The title names just the branches hidden behind the label, one on each line.
  EXPECT_EQ(sara["more_title"], "BR04 · Branch 4\nBR05 · Branch 5");
  const json& omar = all["rows"][1];
  EXPECT_EQ(omar["role_label"], "Branch Staff");  // missing role
  EXPECT_EQ(omar["no_branches"], true);

  // The count is of the whole search, not of the page shown.
  EXPECT_EQ(web::usersListView({users[1]}, branches, "boss", 1)["count_label"], "1 user");
  // One row is passed with a total of 51, as on a page of a longer list, and the label follows the
  // total.
  EXPECT_EQ(web::usersListView({users[1]}, branches, "", 51)["count_label"], "51 users");
  // No rows and a total of zero switch on the empty state.
  EXPECT_EQ(web::usersListView({}, branches, "nobody", 0)["empty"], true);
}

}  // namespace
}  // namespace harvella
