/*
 * Checks how a user record in JSON becomes an effective role, what that role permits, which
 * branches it opens, and how a person is named on screen. The predicates and the branch scope
 * follow the effective role, so a change in how it is derived shows up in several tests at once.
 * Most tests walk a table of cases and add the case name or the record to the failure text. One
 * helper builds most of the permission records, while the actor tests share a small directory of
 * users and one of branches, held by a fixture.
 */
#include "lib/people/permissions.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "lib/people/display_names.h"

namespace harvella {
namespace {

using nlohmann::json;

// Builds a user with one app_role. An empty role leaves the key out altogether, which is how the
// tests get a user with a missing role; a braced list such as {"b1"} becomes a JSON array.
json aUser(std::string_view role, json branches = json::array(),
           std::string email = "someone@harvella.test") {
  json user = {{"id", "u1"}, {"email", email}, {"assigned_branch_ids", std::move(branches)}};
  if (!role.empty()) user["app_role"] = role;
  return user;
}

// --- Effective role -------------------------------------------------------------------------

TEST(PermissionRole, EffectiveRole) {
  // Absence and emptiness differ here: null or a bare string is no user and gives nullopt, while
  // an object gets a role even when app_role is missing, empty or null.
  struct Case {
    const char* name;
    json user;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no user", json(nullptr), std::nullopt},
      {"not an object", json("admin"), std::nullopt},
      {"app_role", {{"app_role", "quality"}}, "quality"},
      {"legacy admin wins over app_role",
       {{"role", "admin"}, {"app_role", "driver"}},
       "super_admin"},
      {"legacy non-admin role ignored", {{"role", "user"}, {"app_role", "driver"}}, "driver"},
      {"missing app_role", {{"email", "a@b.c"}}, "branch_staff"},
      {"empty app_role", {{"app_role", ""}}, "branch_staff"},
      {"null app_role", {{"app_role", nullptr}}, "branch_staff"},
      {"unknown app_role kept as is", {{"app_role", "regional_boss"}}, "regional_boss"},
  };
  for (const auto& c : cases) {
    // Compares optionals, so a missing role and an empty role name would not be taken as equal.
    EXPECT_EQ(getAppRole(c.user), c.expected) << c.name;
  }
}

TEST(PermissionRole, LabelsCoverEveryRole) {
  // The loop finds a role without a label. Equal sizes add the other direction: a label whose key
  // is not in APP_ROLES makes the counts differ.
  EXPECT_EQ(APP_ROLES.size(), ROLE_LABELS.size());
  for (auto key : APP_ROLES) {
    EXPECT_TRUE(isKnownRole(key));
    EXPECT_TRUE(labelForRole(key).has_value()) << key;
  }
  EXPECT_EQ(labelForRole("ck_manager"), "Central Kitchen Manager");
  EXPECT_EQ(labelForRole("quality"), "Quality Team");
  // An unknown role has no label here, although getAppRole passes its key through unchanged.
  EXPECT_FALSE(labelForRole("regional_boss").has_value());
  // Role keys are matched with case, so "Admin" is not the known role "admin".
  EXPECT_FALSE(isKnownRole("Admin"));
}

// --- Role predicates: for each predicate, the roles for which it holds ----------------------

TEST(PermissionPredicates, HoldExactlyForTheirRoles) {
  using Predicate = std::function<bool(const json&)>;
  // trueFor holds the full set of roles that pass. A role left out of it is asserted to fail, so
  // adding a role to APP_ROLES tests it against each predicate at once.
  struct Case {
    const char* name;
    Predicate predicate;
    std::set<std::string> trueFor;
  };
  // The team and quality predicates admit both admin roles, but isStoreManager, isCKManager and
  // isDriver do not. An unknown role is branch scoped without being a branch user.
  const Case cases[] = {
      {"isAdmin", isAdmin, {"super_admin", "admin"}},
      {"isAreaManager", isAreaManager, {"area_manager"}},
      {"isOperationsManager", isOperationsManager, {"operations_manager"}},
      {"canReviewTransferExceptions",
       canReviewTransferExceptions,
       {"operations_manager", "super_admin", "admin"}},
      {"isStoreManager", isStoreManager, {"store_manager"}},
      {"isCKManager", isCKManager, {"ck_manager"}},
      {"isDriver", isDriver, {"driver"}},
      {"isStoreTeam", isStoreTeam, {"super_admin", "admin", "store_manager", "store_staff"}},
      {"isCKTeam", isCKTeam, {"super_admin", "admin", "ck_manager", "ck_staff"}},
      {"isQuality", isQuality, {"super_admin", "admin", "quality"}},
      {"isBranchScoped",
       isBranchScoped,
       {"branch_manager", "branch_staff", "area_manager", "driver", "regional_boss"}},
      {"isBranchUser", isBranchUser, {"branch_manager", "branch_staff"}},
  };
  std::vector<std::string> roles(APP_ROLES.begin(), APP_ROLES.end());
  // Without this entry the "regional_boss" expectation of isBranchScoped would not be exercised,
  // since the loop takes its roles from this list and not from the sets.
  roles.push_back("regional_boss");  // a role this server does not know
  for (const auto& c : cases) {
    for (const auto& r : roles) {
      // A set holds a key at most once, so count is 0 or 1 and the comparison turns it into the
      // expected bool.
      EXPECT_EQ(c.predicate(aUser(r)), c.trueFor.count(r) == 1) << c.name << " for " << r;
    }
    // A null user fails even isBranchScoped and isBranchUser. The branch_staff default applies to
    // a user object without a role, not to the lack of a user.
    EXPECT_FALSE(c.predicate(json(nullptr))) << c.name << " without a user";
  }
}

// The legacy role field replaces app_role and is not added to it: the same user stops being a
// driver and loses the limit to b1.
TEST(PermissionPredicates, LegacyAdminFlagMakesASuperAdmin) {
  json user = aUser("driver", {"b1"});
  user["role"] = "admin";
  EXPECT_TRUE(isAdmin(user));
  EXPECT_FALSE(isDriver(user));
  EXPECT_FALSE(isBranchScoped(user));
  // nullopt stands for no restriction, so the assigned b1 no longer narrows anything.
  EXPECT_EQ(allowedBranchIds(user), std::nullopt);
}

// Falling back to branch_staff keeps a record with no role inside its assigned branches and gives
// it no admin rights.
TEST(PermissionPredicates, MissingRoleIsBranchStaff) {
  json user = aUser("", {"b1"});
  EXPECT_TRUE(isBranchUser(user));
  EXPECT_TRUE(isBranchScoped(user));
  EXPECT_FALSE(isAdmin(user));
}

// --- Branch scope ---------------------------------------------------------------------------

TEST(PermissionScope, AssignedBranchIds) {
  struct Case {
    const char* name;
    json user;
    std::vector<std::string> expected;
  };
  // A bare string is not read as a list of one, and bad entries are dropped one by one: "b1", 7,
  // "" and null leave just b1. Callers get an empty list in the other cases, not an error.
  const Case cases[] = {
      {"array", {{"assigned_branch_ids", {"b1", "b2"}}}, {"b1", "b2"}},
      {"not an array", {{"assigned_branch_ids", "b1"}}, {}},
      {"missing", json::object(), {}},
      {"non-text and empty entries dropped",
       {{"assigned_branch_ids", {"b1", 7, "", nullptr}}},
       {"b1"}},
      {"no user", json(nullptr), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getAssignedBranchIds(c.user), c.expected) << c.name;
  }
}

// Tests the list from allowedBranchIds and the yes or no from canSeeBranch side by side, so the
// two cannot drift apart unnoticed.
TEST(PermissionScope, WhoSeesWhichBranch) {
  struct Case {
    const char* name;
    json user;
    std::optional<std::vector<std::string>> allowed;  // nullopt = all branches
    std::set<std::string> sees;                       // among b1, b2, b3
  };
  const std::set<std::string> all = {"b1", "b2", "b3"};
  // The legacy flag is set by hand because aUser writes app_role alone. The record is otherwise a
  // branch_staff user limited to b1.
  json legacyAdmin = aUser("branch_staff", {"b1"});
  legacyAdmin["role"] = "admin";
  // An empty list and nullopt mean opposite things: an area manager without branches sees none,
  // while a store manager without branches sees all. Super admin and operations manager carry b1
  // to show that an assignment does not narrow them.
  const Case cases[] = {
      {"super admin", aUser("super_admin", {"b1"}), std::nullopt, all},
      {"admin", aUser("admin"), std::nullopt, all},
      {"legacy admin", legacyAdmin, std::nullopt, all},
      {"operations manager", aUser("operations_manager", {"b1"}), std::nullopt, all},
      {"store manager", aUser("store_manager"), std::nullopt, all},
      {"ck staff", aUser("ck_staff"), std::nullopt, all},
      {"quality", aUser("quality"), std::nullopt, all},
      {"auditor", aUser("auditor"), std::nullopt, all},
      {"branch manager", aUser("branch_manager", {"b1"}), std::vector<std::string>{"b1"}, {"b1"}},
      {"branch staff", aUser("branch_staff", {"b2"}), std::vector<std::string>{"b2"}, {"b2"}},
      {"area manager",
       aUser("area_manager", {"b1", "b3"}),
       std::vector<std::string>{"b1", "b3"},
       {"b1", "b3"}},
      {"area manager without branches", aUser("area_manager"), std::vector<std::string>{}, {}},
      {"driver", aUser("driver", {"b2"}), std::vector<std::string>{"b2"}, {"b2"}},
      {"missing role", aUser("", {"b3"}), std::vector<std::string>{"b3"}, {"b3"}},
      {"unknown role is least privilege",
       aUser("regional_boss", {"b2"}),
       std::vector<std::string>{"b2"},
       {"b2"}},
      {"unknown role without branches", aUser("regional_boss"), std::vector<std::string>{}, {}},
      {"no user", json(nullptr), std::vector<std::string>{}, {}},
  };
  for (const auto& c : cases) {
    // Vector equality also fixes the order of the ids, here the order in which they were assigned.
    EXPECT_EQ(allowedBranchIds(c.user), c.allowed) << c.name;
    // Probes all three branches for each user, so the ones that must stay hidden are tested too.
    // For b1 and b3 assigned, b2 has to come back false.
    for (const auto& branch : all) {
      EXPECT_EQ(canSeeBranch(c.user, branch), c.sees.count(branch) == 1)
          << c.name << " / " << branch;
    }
  }
}

TEST(PermissionScope, AreaManagerOfBranch) {
  const json branch = {{"id", "b1"}, {"area_manager_emails", {"Legacy.AM@Harvella.test"}}};
  // Has the right app_role and the right branch, yet its effective role is super_admin, so it must
  // fail the area manager check.
  json legacyAdminAm = aUser("area_manager", {"b1"});
  legacyAdminAm["role"] = "admin";
  struct Case {
    const char* name;
    json user;
    json branch;
    bool expected;
  };
  // A match comes from the assigned ids or from the e-mail list on the branch. The list row has no
  // assigned ids, so the address alone decides it. The row with an empty e-mail is refused even
  // though b1 is assigned.
  const Case cases[] = {
      {"assigned", aUser("area_manager", {"b1"}), branch, true},
      {"assigned elsewhere", aUser("area_manager", {"b2"}), branch, false},
      {"legacy e-mail list, any case",
       aUser("area_manager", json::array(), "legacy.am@harvella.test"), branch, true},
      {"no e-mail", aUser("area_manager", {"b1"}, ""), branch, false},
      {"no branch", aUser("area_manager", {"b1"}), json(nullptr), false},
      {"branch without id or list", aUser("area_manager", {"b1"}), json::object(), false},
      {"branch manager of the branch", aUser("branch_manager", {"b1"}), branch, false},
      {"legacy admin is not an area manager", legacyAdminAm, branch, false},
      {"no user", json(nullptr), branch, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAreaManagerOfBranch(c.user, c.branch), c.expected) << c.name;
  }
}

// --- Display names and actors ---------------------------------------------------------------

TEST(DisplayNames, DisplayName) {
  struct Case {
    json user;
    std::string expected;
  };
  // Null, empty and blank names are passed over, so two spaces in display_name lead on to the next
  // field. With no name left, the part of the address before the @ is used; "@harvella.test" has
  // nothing there and ends as "Unknown".
  const Case cases[] = {
      {{{"display_name", "Sam"}, {"full_name", "Samir Haddad"}, {"email", "s@h.test"}}, "Sam"},
      {{{"display_name", nullptr}, {"full_name", "Samir Haddad"}}, "Samir Haddad"},
      {{{"display_name", "  "}, {"full_name", ""}, {"user_full_name", "Legacy Name"}},
       "Legacy Name"},
      {{{"email", "noura.k@harvella.test"}}, "noura.k"},
      {{{"email", "@harvella.test"}}, "Unknown"},
      {json::object(), "Unknown"},
      {json(nullptr), "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getDisplayName(c.user), c.expected) << c.user.dump();
  }
}

TEST(DisplayNames, RoleLabel) {
  struct Case {
    json user;
    std::string expected;
  };
  // A key without a label is shown as it is, and a user object with no role gets the default
  // label. A null user gives an empty text.
  const Case cases[] = {
      {{{"app_role", "ck_staff"}}, "Central Kitchen Staff"},
      {{{"app_role", "quality"}}, "Quality Team"},
      {{{"app_role", "regional_boss"}}, "regional_boss"},
      {json::object(), "Branch Staff"},
      {{{"role", "admin"}}, "Super Admin"},
      // The stored role is named even when the legacy flag grants more.
      {{{"role", "admin"}, {"app_role", "driver"}}, "Driver"},
      {json(nullptr), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getRoleLabel(c.user), c.expected) << c.user.dump();
  }
}

// Holds the directories that resolveActor looks people and branches up in. GoogleTest builds a new
// fixture object for each test, so changes made in one test do not reach another.
class DisplayActor : public ::testing::Test {
 protected:
  // The three users differ in what decides the outcome: two branches, one branch, and one assigned
  // id that the branch directory does not hold. The last also has no name and no role.
  UsersByEmail users = usersByEmail(json::array({
      {{"email", "am@harvella.test"},
       {"full_name", "Area Manager One"},
       {"app_role", "area_manager"},
       {"assigned_branch_ids", {"b1", "b2"}}},
      {{"email", "staff@harvella.test"},
       {"display_name", "Lina"},
       {"app_role", "branch_staff"},
       {"assigned_branch_ids", {"b2"}}},
      {{"email", "noname@harvella.test"}, {"assigned_branch_ids", {"gone"}}},
  }));
  BranchesById branches = branchesById(json::array({
      {{"id", "b1"}, {"name", "Olaya Mall"}, {"code", "OLY"}},
      {{"id", "b2"}, {"name", "Airport"}, {"code", "AIR"}},
  }));
};

TEST_F(DisplayActor, NothingWithoutEmailOrFallbackName) {
  EXPECT_FALSE(resolveActor("", users, branches).has_value());
  // A blank address counts as empty, and a fallback role or branch without a name is not enough to
  // make an actor.
  EXPECT_FALSE(resolveActor("  ", users, branches, "", "driver", "b1").has_value());
}

TEST_F(DisplayActor, Resolution) {
  struct Case {
    const char* name;
    std::string email, fallbackName, fallbackRole, actingBranch;
    std::string expName, expRole;
    std::optional<std::string> expBranchCode;
  };
  const Case cases[] = {
      {"directory user, only branch", "staff@harvella.test", "", "", "", "Lina", "Branch Staff",
       "AIR"},
      {"directory user wins over fallbacks", "STAFF@harvella.test", "Old Name", "driver", "",
       "Lina", "Branch Staff", "AIR"},
      {"several branches and no acting branch", "am@harvella.test", "", "", "", "Area Manager One",
       "Area Manager", std::nullopt},
      {"acting branch", "am@harvella.test", "", "", "b1", "Area Manager One", "Area Manager",
       "OLY"},
      {"unknown acting branch falls back to the only one", "staff@harvella.test", "", "", "zz",
       "Lina", "Branch Staff", "AIR"},
      {"directory user without a name is named by the address, role from the fallback",
       "noname@harvella.test", "Snapshot", "ck_manager", "", "noname", "Central Kitchen Manager",
       std::nullopt},
      {"stranger with fallbacks", "x@elsewhere.test", "Visitor", "regional_boss", "b2", "Visitor",
       "regional_boss", "AIR"},
      {"stranger without fallbacks", "omar.s@harvella.test", "", "", "", "omar.s", "",
       std::nullopt},
      {"fallback name only", "", "System Import", "", "", "System Import", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto actor =
        resolveActor(c.email, users, branches, c.fallbackName, c.fallbackRole, c.actingBranch);
    // Has to be an ASSERT, because the lines below dereference the optional. A failure therefore
    // ends the whole table, not just this case.
    ASSERT_TRUE(actor.has_value()) << c.name;
    EXPECT_EQ(actor->email, c.email) << c.name;
    EXPECT_EQ(actor->name, c.expName) << c.name;
    EXPECT_EQ(actor->roleLabel, c.expRole) << c.name;
    EXPECT_EQ(actor->branch ? std::optional(actor->branch->code) : std::nullopt, c.expBranchCode)
        << c.name;
  }
}

TEST_F(DisplayActor, AsViewModel) {
  auto actor = resolveActor("am@harvella.test", users, branches, "", "", "b1");
  ASSERT_TRUE(actor);
  // Compares the whole object, so an added, renamed or missing key fails the test; the order of
  // the keys does not matter.
  EXPECT_EQ(actorToJson(*actor),
            json({{"email", "am@harvella.test"},
                  {"name", "Area Manager One"},
                  {"roleLabel", "Area Manager"},
                  {"branch", {{"id", "b1"}, {"name", "Olaya Mall"}, {"code", "OLY"}}}}));
  // Neither in the directory nor given an acting branch, so there is no branch to write out.
  auto stranger = resolveActor("x@y.test", users, branches);
  ASSERT_TRUE(stranger);
  EXPECT_TRUE(actorToJson(*stranger)["branch"].is_null());
}

}  // namespace
}  // namespace harvella
