// The transfers list reads one page in SQL with the user's reach in the
// query: drivers see the loads they carry, branch-scoped users the transfers
// from or to their branches and the loads they carry as area manager,
// everyone else all; status, search and paging run in the same query.
#include <gmock/gmock.h>

#include "api/records.h"
#include "fixtures.h"
#include "pages/transfers/transfer_list.h"
#include "workflow/transfer_exceptions.h"

namespace harvella::testing {
namespace {

using ::testing::UnorderedElementsAreArray;

// The rows are written straight to the table without the workflow, so the branch ids can be plain
// letters and any status can be set. TRF-5 runs between x and y, which no other row uses, so a
// scoped user can reach it only as its carrier.
class TransferListsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    // ref, from, to, status, driver, carrying area manager
    const std::vector<std::array<std::string, 6>> rows = {
        {"TRF-1", "a", "b", "In Transit", "dana@x.test", ""},
        {"TRF-2", "b", "c", "Preparing", "", "am@x.test"},
        {"TRF-3", "c", "d", "Closed", "omar@x.test", ""},
        {"TRF-4", "d", "a", "Pending Area Manager Review", "", ""},
        {"TRF-5", "x", "y", "In Transit", "", "am@x.test"},
    };
    // The rows are created in list order, which makes TRF-5 the newest; the paging test relies on
    // this.
    for (const auto& [ref, from, to, status, driver, am] : rows)
      db().table("transfers")
          .create({{"reference_number", ref},
                   {"from_branch_id", from},
                   {"from_branch_name", "Branch " + from},
                   {"to_branch_id", to},
                   {"to_branch_name", "Branch " + to},
                   {"status", status},
                   {"assigned_driver_email", driver},
                   {"assigned_area_manager_email", am}});
  }

  // Returns the references of one page in the order of the query. When total is given, it receives
  // the number of all matches and not the size of the page.
  std::vector<std::string> refs(const Json& user, const std::string& status = "",
                                const std::string& q = "", int64_t page = 1, int64_t size = 50,
                                int64_t* total = nullptr) {
    const api::Page p = db().readOnly("test", [&](api::Records& r) {
      return r.page("transfers", web::transferListQuery(user, status, q, page, size));
    });
    if (total) *total = p.total;
    std::vector<std::string> out;
    for (const auto& row : p.rows) out.push_back(row["reference_number"]);
    return out;
  }
};

TEST_P(TransferListsTest, EachRoleSeesTheTransfersWithinItsReach) {
  if (!ready()) return;
  struct Case {
    const char* name;
    Json user;
    std::vector<std::string> expected;
  };
  // The driver is given all four branches and still sees one load, so branches do not widen a
  // driver's reach. The area manager of c gets TRF-2 and TRF-3 through the branch and TRF-5 only
  // by carrying it. A branch user without branches must get nothing, not the unfiltered list.
  const std::vector<Case> cases = {
      {"driver: only the loads named for them",
       aUser("driver", {"a", "b", "c", "d"}, "dana@x.test"),
       {"TRF-1"}},
      {"branch staff of a: from or to a", aUser("branch_staff", {"a"}), {"TRF-1", "TRF-4"}},
      {"area manager of c, carrying loads elsewhere",
       aUser("area_manager", {"c"}, "am@x.test"),
       {"TRF-2", "TRF-3", "TRF-5"}},
      {"branch user without branches", aUser("branch_manager"), {}},
      {"operations manager: all",
       aUser("operations_manager"),
       {"TRF-1", "TRF-2", "TRF-3", "TRF-4", "TRF-5"}},
  };
  // The order is left out of this comparison; it is checked with the paging below.
  for (const auto& c : cases)
    EXPECT_THAT(refs(c.user), UnorderedElementsAreArray(c.expected)) << c.name;
}

TEST_P(TransferListsTest, StatusSearchAndPagingRunInTheQuery) {
  if (!ready()) return;
  const Json admin = aUser("admin");
  EXPECT_THAT(refs(admin, "In Transit"), UnorderedElementsAreArray({"TRF-1", "TRF-5"}));
  // An unknown status is ignored, not matched literally.
  EXPECT_EQ(refs(admin, "Nonsense").size(), 5u);
  // The lower-case search finds "Branch d" on either side: as the destination of TRF-3 and as the
  // source of TRF-4.
  EXPECT_THAT(refs(admin, "", "branch d"), UnorderedElementsAreArray({"TRF-3", "TRF-4"}));
  int64_t total = 0;
  // Five rows at two per page give pages of 2, 2 and 1. The total must be 5 although this page
  // holds only two rows.
  const auto first = refs(admin, "", "", 1, 2, &total);
  const auto third = refs(admin, "", "", 3, 2);
  EXPECT_EQ(total, 5);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(third.size(), 1u);
  // Newest first.
  EXPECT_EQ(first.front(), "TRF-5");
}

TEST_P(TransferListsTest, ExceptionsListShowsReviewersAllAndAreaManagersTheirOwn) {
  if (!ready()) return;
  // Two requests from different area managers, so a list that ignored the requester would show
  // both to each of them.
  for (const auto& [who, ref] : std::vector<std::pair<std::string, std::string>>{
           {"am@x.test", "TRF-EXC-1"}, {"am2@x.test", "TRF-EXC-2"}})
    db().table("transfer_exceptions")
        .create({{"reference_number", ref}, {"requested_by_email", who}, {"status", "Submitted"}});
  // Reads the first page through the query under test, with room for far more rows than the two
  // seeded.
  auto seen = [&](const Json& user) {
    std::vector<std::string> out;
    const api::Page p = db().readOnly("test", [&](api::Records& r) {
      return r.page("transfer_exceptions", workflow::transferExceptionsQuery(user, 1, 50));
    });
    for (const auto& row : p.rows) out.push_back(row["reference_number"]);
    return out;
  };
  EXPECT_THAT(seen(aUser("operations_manager")),
              UnorderedElementsAreArray({"TRF-EXC-1", "TRF-EXC-2"}));
  // This area manager has no branches at all, so the request can only be found by the requester's
  // email.
  EXPECT_THAT(seen(aUser("area_manager", {}, "am@x.test")),
              UnorderedElementsAreArray({"TRF-EXC-1"}));
  // Neither a reviewer nor a requester, so the list is empty and no error is raised.
  EXPECT_TRUE(seen(aUser("branch_staff", {"a"})).empty());
}

// Instantiates the fixture; without it the TEST_P bodies above would not run.
HARVELLA_BOTH_ENGINES(TransferListsTest);

}  // namespace
}  // namespace harvella::testing
