// The area manager and driver synchronisation against a real SQLite file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "api/db.h"
#include "api/schema.h"
#include "lib/people/area_managers.h"
#include "services/area_manager_lookup.h"
#include "services/sync_area_managers.h"
#include "services/sync_drivers.h"
#include "sqlite_fixture.h"

namespace harvella {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Works on the db_ handle inherited from the SQLite fixture. The helpers write records straight
// into the tables without any synchronisation, so each test decides when a sync runs and can
// compare the state before and after it.
class PeopleSyncTest : public testing::SqliteDbTest {
 protected:
  // Returns the id of the stored branch. The e-mail list can be preset to stand for one that has
  // gone out of date.
  std::string aBranch(const std::string& code, json emails = json::array()) {
    return db_->table("branches")
        .create({{"code", code}, {"name", code}, {"area_manager_emails", std::move(emails)}})["id"];
  }
  // Returns the stored record, whose id later updates need.
  json aUser(const std::string& email, const std::string& role, json branches = json::array()) {
    return db_->table("users").create(
        {{"email", email}, {"app_role", role}, {"assigned_branch_ids", std::move(branches)}});
  }
  // Many newer users, so that the ones created before are past the newest 500.
  void manyNewerUsers(int n) {
    std::vector<json> rows;
    for (int i = 0; i < n; ++i)
      rows.push_back(
          {{"email", "staff" + std::to_string(i) + "@x.co"}, {"app_role", "branch_staff"}});
    db_->table("users").bulkCreate(rows);
  }
  // The branch must exist, as the lookup is dereferenced. The list is read through the library's
  // own reader, which drops blanks and duplicates, so these would not show up here.
  Strings stored(const std::string& branchId) {
    return branchAreaManagerEmails(*db_->table("branches").get(branchId));
  }
  std::vector<json> drivers() { return db_->table("drivers").list("-created_at", 0); }
};

TEST_F(PeopleSyncTest, AreaManagersOlderThanTheNewest500UsersAreKept) {
  const auto a = aBranch("A");
  const auto b = aBranch("B");
  aUser("veteran@x.co", "area_manager", {a, b});
  // With 520 newer users the veteran is no longer among the newest 500. A sync that read only
  // those would find no area manager and empty the list.
  manyNewerUsers(520);

  // The empty id is dropped and the repeated one handled once, hence a single update.
  const auto r = syncBranchesForUserChange(*db_, {a, "", a});
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(stored(a), Strings{"veteran@x.co"});

  // Branch B was not named in the call above, so its list is filled only by this full run.
  resyncAllBranchesAreaManagers(*db_);
  EXPECT_EQ(stored(b), Strings{"veteran@x.co"});
  EXPECT_EQ(fetchBranchAreaManagerEmails(*db_, b), Strings{"veteran@x.co"});
}

TEST_F(PeopleSyncTest, MovingAnAreaManagerBetweenBranches) {
  const auto a = aBranch("A");
  const auto b = aBranch("B");
  json am = aUser("am@x.co", "area_manager", {a});
  aUser("stays@x.co", "area_manager", {a});
  syncBranchesForUserChange(*db_, {a});
  // The area manager created later comes first in the list.
  EXPECT_EQ(stored(a), (Strings{"stays@x.co", "am@x.co"}));

  // The old record is kept because the branch that was left appears only in it. With the new
  // record alone, A would keep the e-mail.
  const json before = am;
  am = *db_->table("users").update(am["id"], {{"assigned_branch_ids", {b}}});
  syncBranchesForUserChange(*db_, branchesTouchedByUserChange(before, am));
  EXPECT_EQ(stored(a), Strings{"stays@x.co"});
  EXPECT_EQ(stored(b), Strings{"am@x.co"});
}

TEST_F(PeopleSyncTest, OneMissingBranchDoesNotStopTheOthers) {
  const auto a = aBranch("A");
  const auto b = aBranch("B");
  aUser("am@x.co", "area_manager", {a, "deleted-branch", b});
  // The missing branch stands between the two real ones, so the update of B shows that the loop
  // went on after the failure.
  const auto r = syncBranchesForUserChange(*db_, {a, "deleted-branch", b});
  EXPECT_EQ(r.updated, 2);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(stored(b), Strings{"am@x.co"});
}

TEST_F(PeopleSyncTest, ResyncAllReplacesHandTickedListsAndSkipsCorrectOnes) {
  const auto a = aBranch("A", {"ticked-by-hand@x.co"});
  const auto b = aBranch("B", {"am@x.co"});
  const auto c = aBranch("C");
  aUser("am@x.co", "area_manager", {a, b});
  // The timestamp is taken before the run and compared afterwards, which shows that a list already
  // right is not written again.
  const auto before = db_->table("branches").get(b)->value("updated_at", "");
  const auto r = resyncAllBranchesAreaManagers(*db_);
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.unchanged, 2);  // B already right, C empty and still empty
  EXPECT_EQ(stored(a), Strings{"am@x.co"});
  EXPECT_EQ(db_->table("branches").get(b)->value("updated_at", ""), before);
  EXPECT_EQ(stored(c), Strings{});
}

TEST_F(PeopleSyncTest, FetchJoinsTheBranchListAndTheUsers) {
  const auto a = aBranch("A", {"legacy@x.co", "am@x.co"});
  aUser("am@x.co", "area_manager", {a});
  aUser("new@x.co", "area_manager", {a});
  EXPECT_EQ(fetchBranchAreaManagerEmails(*db_, a), (Strings{"legacy@x.co", "am@x.co", "new@x.co"}));
  EXPECT_EQ(fetchBranchAreaManagerEmails(*db_, "no-such-branch"), Strings{});
  EXPECT_EQ(fetchBranchAreaManagerEmails(*db_, ""), Strings{});
}

TEST_F(PeopleSyncTest, DriverCopyIsDeactivatedAndReactivatedNeverDuplicated) {
  json user = aUser("d@x.co", "driver", {"A"});
  EXPECT_EQ(syncDriverForUser(*db_, user, ""), DriverSync::Upserted);
  ASSERT_EQ(drivers().size(), 1u);
  // The id is remembered to show later that the same row is switched on again.
  const std::string id = drivers()[0]["id"];
  EXPECT_EQ(drivers()[0]["active"], true);

  user = *db_->table("users").update(user["id"], {{"app_role", "store_staff"}});
  // The third argument is the role before the edit. It is what tells a former driver, whose copy
  // must be switched off, from a user who never drove.
  EXPECT_EQ(syncDriverForUser(*db_, user, "driver"), DriverSync::Deactivated);
  ASSERT_EQ(drivers().size(), 1u);
  EXPECT_EQ(drivers()[0]["active"], false);

  user = *db_->table("users").update(
      user["id"],
      {{"app_role", "driver"}, {"display_name", "Dee"}, {"assigned_branch_ids", {"B"}}});
  EXPECT_EQ(syncDriverForUser(*db_, user, "store_staff"), DriverSync::Upserted);
  // Still one row with the same id, now active and carrying the new name and branches.
  ASSERT_EQ(drivers().size(), 1u);
  EXPECT_EQ(drivers()[0]["id"], id);
  EXPECT_EQ(drivers()[0]["active"], true);
  EXPECT_EQ(drivers()[0]["display_name"], "Dee");
  EXPECT_EQ(drivers()[0]["assigned_branch_ids"], json({"B"}));

  // Neither driver before nor now: nothing to do. No e-mail: skipped.
  EXPECT_EQ(syncDriverForUser(*db_, aUser("s@x.co", "store_staff"), "branch_staff"),
            DriverSync::Skipped);
  EXPECT_EQ(syncDriverForUser(*db_, json{{"app_role", "driver"}}, ""), DriverSync::Skipped);
  EXPECT_EQ(drivers().size(), 1u);
}

TEST_F(PeopleSyncTest, ResyncAllDriversCoversOldDriversAndRetiresOthers) {
  aUser("veteran@x.co", "driver");
  // This driver row has no user behind it, so the full run has to start from the drivers as well
  // to retire it.
  db_->table("drivers").create({{"email", "retired@x.co"}, {"active", true}});
  manyNewerUsers(510);
  const auto r = resyncAllDrivers(*db_);
  EXPECT_EQ(r.synced, 1);
  EXPECT_EQ(r.deactivated, 1);
  EXPECT_EQ(r.failed, 0);
  // Keyed by e-mail, so the comparison does not depend on the order of the rows.
  std::map<std::string, bool> active;
  for (const auto& d : drivers()) active[d["email"]] = d["active"];
  EXPECT_EQ(active, (std::map<std::string, bool>{{"veteran@x.co", true}, {"retired@x.co", false}}));
}

}  // namespace
}  // namespace harvella
