// The data layer's record operations on both engines: filters, sorting,
// limits, the legacy timestamp aliases, backend-set columns, error labels and
// what must never reach the database.
#include "api/records.h"

#include <gmock/gmock.h>

#include <set>

#include "api/auth.h"
#include "api/mail.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A discarded value is not the same as null. In the tests below a filter skips an entry that holds
// it and an update leaves its field out, while null matches absent or null fields in a filter and
// is written by an update.
const Json kUndefined = Json(Json::value_t::discarded);

// Gives each test the same five items. The expected codes, orders and counts below are worked out
// from these rows, so changing a row or adding one means going through the cases again.
class RecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    // Created in this order, so "newest first" is E, D, C, B, A.
    const Json rows[] = {
        {{"item_code", "A1"},
         {"name_en", "Latte"},
         {"category", "Drinks"},
         {"cost_per_base_unit", 5},
         {"active", true}},
        {{"item_code", "B2"},
         {"name_en", "latte art cup"},
         {"category", "Supplies"},
         {"subcategory", "Cups"},
         {"cost_per_base_unit", 12},
         {"active", false}},
        {{"item_code", "C3"},
         {"name_en", "Croissant"},
         {"category", "Bakery"},
         {"cost_per_base_unit", 3},
         {"active", true}},
        {{"item_code", "D4"},
         {"name_en", "Espresso"},
         {"category", "Drinks"},
         {"cost_per_base_unit", 1},
         {"active", true},
         {"pack_unit", nullptr},
         {"posting_group", {{"gl", 40}, {"tax", "std"}}},
         {"keywords", {"coffee", "hot"}}},
        {{"item_code", "E5"},
         {"name_en", "Tea [hot] 100%"},
         {"category", "Tea"},
         {"cost_per_base_unit", 2},
         {"active", true}},
    };
    // Rows go in one create at a time because the sort tests rely on creation order. The ids come
    // from the backend, so each is kept under its item code for later lookup.
    for (const auto& r : rows)
      ids_[r["item_code"].get<std::string>()] = items().create(r)["id"].get<std::string>();
  }

  // Keeps the order of the rows, for tests that check sorting. A row without an item_code yields
  // "?", which shows up as a plain mismatch instead of an exception.
  static std::vector<std::string> codes(const std::vector<Json>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.value("item_code", "?"));
    return out;
  }
  // Drops the order, since a filter case only asks which rows match, not how they are sorted.
  static std::set<std::string> codeSet(const std::vector<Json>& rows) {
    auto v = codes(rows);
    return {v.begin(), v.end()};
  }

  // Item code to backend id, filled by SetUp.
  std::map<std::string, std::string> ids_;
};

// Runs each filter against the five fixture rows and compares the item codes that come back.
// Entries of one filter must all hold: Drinks gives A1 and D4, and adding a cost of 1 leaves D4.
TEST_P(RecordsTest, FilterOperators) {
  struct Case {
    const char* name;
    Json where;
    std::set<std::string> expected;
  };
  // Built inside the test because the id cases need ids_, which SetUp has filled by then. Costs
  // are A1 5, B2 12, C3 3, D4 1 and E5 2. "$gt 3" must find B2: compared as text, "12" sorts
  // before "3" and B2 would be lost. When $gte and $lte share one object only the lower bound
  // applies, so B2 matches there with 12.
  const Case cases[] = {
      {"empty filter", Json::object(), {"A1", "B2", "C3", "D4", "E5"}},
      {"undefined entry ignored", {{"category", kUndefined}}, {"A1", "B2", "C3", "D4", "E5"}},
      {"equality", {{"category", "Drinks"}}, {"A1", "D4"}},
      {"two entries both hold", {{"category", "Drinks"}, {"cost_per_base_unit", 1}}, {"D4"}},
      {"boolean true", {{"active", true}}, {"A1", "C3", "D4", "E5"}},
      {"boolean false", {{"active", false}}, {"B2"}},
      {"null is IS NULL (absent)", {{"subcategory", nullptr}}, {"A1", "C3", "D4", "E5"}},
      {"null is IS NULL (stored null)", {{"pack_unit", nullptr}}, {"A1", "B2", "C3", "D4", "E5"}},
      {"$gte and $lte: only $gte",
       {{"cost_per_base_unit", {{"$gte", 3}, {"$lte", 5}}}},
       {"A1", "B2", "C3"}},
      {"$in", {{"category", {{"$in", {"Drinks", "Bakery"}}}}}, {"A1", "C3", "D4"}},
      {"$in numbers", {{"cost_per_base_unit", {{"$in", {1, 12}}}}}, {"B2", "D4"}},
      {"$in empty list", {{"category", {{"$in", Json::array()}}}}, {}},
      {"$nin", {{"category", {{"$nin", {"Drinks"}}}}}, {"B2", "C3", "E5"}},
      {"$ne", {{"category", {{"$ne", "Drinks"}}}}, {"B2", "C3", "E5"}},
      {"$gt numeric, not text", {{"cost_per_base_unit", {{"$gt", 3}}}}, {"A1", "B2"}},
      {"$gte", {{"cost_per_base_unit", {{"$gte", 3}}}}, {"A1", "B2", "C3"}},
      {"$lt", {{"cost_per_base_unit", {{"$lt", 3}}}}, {"D4", "E5"}},
      {"$lte", {{"cost_per_base_unit", {{"$lte", 3}}}}, {"C3", "D4", "E5"}},
      {"$gt on text", {{"item_code", {{"$gt", "C3"}}}}, {"D4", "E5"}},
      {"$like is case-sensitive", {{"name_en", {{"$like", "Latte%"}}}}, {"A1"}},
      {"$like lower case", {{"name_en", {{"$like", "latte%"}}}}, {"B2"}},
      {"$like inner", {{"name_en", {{"$like", "%atte%"}}}}, {"A1", "B2"}},
      {"$like single character", {{"name_en", {{"$like", "Esp_esso"}}}}, {"D4"}},
      {"$like brackets are literal", {{"name_en", {{"$like", "%[hot]%"}}}}, {"E5"}},
      {"$like escaped percent", {{"name_en", {{"$like", "%100\\%"}}}}, {"E5"}},
      {"$like escaped percent needs a percent", {{"name_en", {{"$like", "Tea\\%"}}}}, {}},
      {"$ilike", {{"name_en", {{"$ilike", "LATTE%"}}}}, {"A1", "B2"}},
      {"$ilike brackets", {{"name_en", {{"$ilike", "%[HOT]%"}}}}, {"E5"}},
      {"$exists true", {{"subcategory", {{"$exists", true}}}}, {"B2"}},
      {"$exists false", {{"subcategory", {{"$exists", false}}}}, {"A1", "C3", "D4", "E5"}},
      {"object equality", {{"posting_group", {{"tax", "std"}, {"gl", 40}}}}, {"D4"}},
      {"object equality, other value", {{"posting_group", {{"tax", "std"}, {"gl", 41}}}}, {}},
      {"list equality", {{"keywords", {"coffee", "hot"}}}, {"D4"}},
      {"list equality keeps order", {{"keywords", {"hot", "coffee"}}}, {}},
      {"number is not text", {{"cost_per_base_unit", "5"}}, {}},
      {"quote in a value", {{"name_en", "x' OR '1'='1"}}, {}},
      {"quote in a pattern", {{"name_en", {{"$like", "%' OR 1=1 --"}}}}, {}},
      {"id", {{"id", ids_["C3"]}}, {"C3"}},
      {"id $in", {{"id", {{"$in", {ids_["A1"], ids_["E5"], "nope"}}}}}, {"A1", "E5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codeSet(items().filter(c.where)), c.expected) << c.where.dump();
  }
}

// A leading minus sorts descending and an empty string means newest first. The created_date
// spelling must give the same order as created_at.
TEST_P(RecordsTest, SortStrings) {
  struct Case {
    std::string sort;
    std::vector<std::string> expected;
  };
  // The cost cases show that numbers sort as numbers: 1, 2, 3, 5, 12 is D4, E5, C3, A1, B2. Sorted
  // as text, 12 would come right after 1 and B2 would be second.
  const Case cases[] = {
      {"", {"E5", "D4", "C3", "B2", "A1"}},
      {"-created_at", {"E5", "D4", "C3", "B2", "A1"}},
      {"-created_date", {"E5", "D4", "C3", "B2", "A1"}},
      {"created_date", {"A1", "B2", "C3", "D4", "E5"}},
      {"cost_per_base_unit", {"D4", "E5", "C3", "A1", "B2"}},
      {"-cost_per_base_unit", {"B2", "A1", "C3", "E5", "D4"}},
      {"-item_code", {"E5", "D4", "C3", "B2", "A1"}},
  };
  // Each sort string goes through both filter and list, so the two entry points cannot drift apart
  // in how they read it.
  for (const auto& c : cases) {
    SCOPED_TRACE("sort '" + c.sort + "'");
    EXPECT_EQ(codes(items().filter(Json::object(), c.sort)), c.expected);
    EXPECT_EQ(codes(items().list(c.sort)), c.expected);
  }
  // Updating does not reorder "newest first": that is by creation.
  ASSERT_TRUE(items().update(ids_["A1"], {{"name_en", "Flat white"}}));
  EXPECT_EQ(codes(items().list()).back(), "A1");
  // The update gave A1 a later updated_at than the other rows, and the updated_date alias sorts by
  // that column, so A1 now leads.
  EXPECT_EQ(codes(items().list("-updated_date")).front(), "A1");
}

TEST_P(RecordsTest, LimitDefaultsToAThousandAndZeroMeansNone) {
  // More than one insert statement's worth of rows.
  std::vector<Json> rows(1500, Json{{"category", "Bulk"}});
  ASSERT_EQ(items().bulkCreate(rows).size(), 1500u);  // 1505 rows now
  // With no limit given, list and filter both stop at 1000 of the 1505 rows.
  EXPECT_EQ(items().list().size(), 1000u);
  EXPECT_EQ(items().filter().size(), 1000u);
  // An explicit 0 lifts the cap and returns all 1505: the 1500 bulk rows and the five from SetUp.
  EXPECT_EQ(items().list("-created_at", 0).size(), 1505u);
  EXPECT_EQ(items().filter(Json::object(), "-created_at", 0).size(), 1505u);
  EXPECT_EQ(items().filter({{"category", "Drinks"}}, "item_code", 1).size(), 1u);
  // The limit applies after the filter and the sort. Drinks are A1 and D4, item_code puts A1
  // first, and a limit of 1 keeps just that row.
  EXPECT_EQ(codes(items().filter({{"category", "Drinks"}}, "item_code", 1)),
            std::vector<std::string>{"A1"});
}

// A field named in countInstead is replaced in the result by a "_count" field holding its length,
// and the field itself is left out. Fields that are not named come back as usual.
TEST_P(RecordsTest, ArraysCanBeCountedInsteadOfRead) {
  api::ListQuery q;
  q.sort = "item_code";
  q.countInstead = {"keywords", "posting_group"};
  const auto rows = db().readOnly("test", [&](api::Records& r) { return r.select("items", q); });
  ASSERT_EQ(rows.size(), 5u);
  // Sorting by item_code puts D4 at index 3 and A1, which has neither field, at index 0.
  const Json& d4 = rows[3];
  EXPECT_EQ(d4["item_code"], "D4");
  EXPECT_EQ(d4["keywords_count"], 2);
  EXPECT_FALSE(d4.contains("keywords"));
  EXPECT_TRUE(d4["posting_group_count"].is_null());  // an object is not counted
  EXPECT_FALSE(d4.contains("posting_group"));
  EXPECT_EQ(d4["name_en"], "Espresso");
  EXPECT_TRUE(rows[0]["keywords_count"].is_null());  // no such field on the row

  // The names in countInstead are checked too. This one tries to close a quoted name and add SQL
  // of its own, and it must end as a DbError.
  q.countInstead = {"keywords') || 1 --"};
  EXPECT_THROW(db().readOnly("test", [&](api::Records& r) { return r.select("items", q); }),
               api::DbError);
}

// countUpTo returns the exact count while it is within the limit, and limit + 1 once there are
// more rows. A caller can thus tell "more than 2" from "exactly 2" without counting everything.
TEST_P(RecordsTest, ACappedCountStopsOnePastItsLimit) {
  const api::ListQuery all{};
  const api::ListQuery drinks{.where = {{"category", "Drinks"}}};
  db().readOnly("test", [&](api::Records& r) {
    EXPECT_EQ(r.countUpTo("items", all, 2), 3);   // five rows: counted to 3
    EXPECT_EQ(r.countUpTo("items", all, 10), 5);  // fewer than the limit: exact
    // Two drinks are well under the limit of 10, so the capped count must agree with the plain
    // count for the same filter.
    EXPECT_EQ(r.countUpTo("items", drinks, 10), r.count("items", drinks));
    return 0;
  });
}

// created_date / updated_date on every row the layer returns.
void expectAliases(const Json& row) {
  // An ASSERT in a helper function leaves only the helper, not the calling test, so a bad row is
  // reported and the caller goes on to the next one.
  ASSERT_TRUE(row.is_object()) << row.dump();
  // Without this check the comparison of created_date with created_at would also pass if both were
  // null.
  EXPECT_TRUE(row["created_at"].is_string()) << row.dump();
  EXPECT_EQ(row["created_date"], row["created_at"]) << row.dump();
  EXPECT_EQ(row["updated_date"], row["updated_at"]) << row.dump();
}

// Goes through create, get, update, list, filter and bulkCreate in turn, because each of them
// hands rows back to the caller and each must add the aliases.
TEST_P(RecordsTest, EveryReturnedRowCarriesTheTimestampAliases) {
  const std::string id = ids_["A1"];
  expectAliases(items().create({{"name_en", "Mocha"}}));
  expectAliases(*items().get(id));
  expectAliases(*items().update(id, {{"name_en", "Flat white"}}));
  for (const auto& r : items().list()) expectAliases(r);
  for (const auto& r : items().filter({{"category", "Drinks"}})) expectAliases(r);
  for (const auto& r : items().bulkCreate({Json{{"name_en", "x"}}, Json{{"name_en", "y"}}}))
    expectAliases(r);
}

TEST_P(RecordsTest, TheBackendSetsIdAndTimestamps) {
  const Json forged = {{"id", "forged-id"},
                       {"created_at", "1999-01-01T00:00:00.000000Z"},
                       {"updated_at", "1999-01-01T00:00:00.000000Z"},
                       {"created_date", "1999-01-01"},
                       {"updated_date", "1999-01-01"},
                       {"name_en", "Cortado"}};
  // The caller's id and timestamps, in both spellings, must be dropped without an error, while
  // name_en from the same object is kept.
  const Json row = items().create(forged);
  EXPECT_NE(row["id"], "forged-id");
  EXPECT_EQ(row["id"].get<std::string>().size(), 36u);
  // The forged dates begin with "19", so a "20" prefix shows that the time came from the backend.
  EXPECT_THAT(row["created_at"].get<std::string>(), StartsWith("20"));
  EXPECT_EQ(row["created_at"], row["updated_at"]);
  EXPECT_FALSE(items().get("forged-id"));

  // The stored document holds neither the aliases nor the backend's columns.
  const std::string id = row["id"];
  const Json doc = storedDocument(db().storage(), "items", id);
  EXPECT_EQ(doc, Json({{"name_en", "Cortado"}}));

  // Sends the same forged fields through update. The id and created_at must stay as they were, and
  // updated_at must move on to the backend's time, not back to 1999.
  const auto updated = items().update(id, forged);
  ASSERT_TRUE(updated);
  EXPECT_EQ((*updated)["id"], row["id"]);
  EXPECT_EQ((*updated)["created_at"], row["created_at"]);
  // The timestamps are compared as strings, which works because ISO 8601 text of one fixed width
  // in UTC sorts in time order. The update must be stamped strictly later than the create.
  EXPECT_GT((*updated)["updated_at"].get<std::string>(), row["updated_at"].get<std::string>());
  EXPECT_EQ(storedDocument(db().storage(), "items", id), Json({{"name_en", "Cortado"}}));

  // The same forged id is sent twice in one call, so both rows can be stored only if each gets an
  // id of its own.
  auto bulk = items().bulkCreate({forged, forged});
  ASSERT_EQ(bulk.size(), 2u);
  EXPECT_NE(bulk[0]["id"], bulk[1]["id"]);
  EXPECT_NE(bulk[0]["id"], "forged-id");
}

TEST_P(RecordsTest, UpdateMergesTopLevelFieldsAndMissesQuietly) {
  const std::string id = ids_["D4"];
  // Covers the three kinds of value in one patch: a plain value replaces the old one, null is
  // stored as null, and an undefined entry must not create the field. D4 has no subcategory to
  // begin with, so finding one afterwards would mean the undefined entry had been written.
  auto row = items().update(
      id,
      {{"name_en", "Double espresso"}, {"posting_group", nullptr}, {"subcategory", kUndefined}});
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["name_en"], "Double espresso");
  EXPECT_EQ((*row)["category"], "Drinks");  // untouched fields stay
  EXPECT_TRUE((*row)["posting_group"].is_null());
  EXPECT_FALSE(row->contains("subcategory"));
  // The row that update returns must be the row that a fresh read gives, not merely the old row
  // with the patch laid over it.
  EXPECT_EQ(*items().get(id), *row);

  // An update that finds no row gives an empty optional instead of throwing, and an empty id is
  // handled the same way.
  EXPECT_EQ(items().update("no-such-id", {{"name_en", "x"}}), std::nullopt);
  EXPECT_EQ(items().update("", {{"name_en", "x"}}), std::nullopt);
}

TEST_P(RecordsTest, DeleteAndGet) {
  const std::string id = ids_["B2"];
  EXPECT_EQ(items().remove(id), Json({{"ok", true}}));
  EXPECT_EQ(items().get(id), std::nullopt);
  EXPECT_EQ(items().remove(id), Json({{"ok", true}}));  // already gone: still ok
  EXPECT_EQ(items().list().size(), 4u);
  EXPECT_EQ(items().get("missing"), std::nullopt);
}

TEST_P(RecordsTest, EntityNamesMapToTables) {
  EXPECT_EQ(db().entity("SalesSKU").table(), "sales_sku");
  EXPECT_EQ(db().entity("Item").list().size(), 5u);
  // Names must match exactly. A wrong one throws std::out_of_range while the entity is being
  // looked up, so it does not arrive as a DbError from an operation.
  EXPECT_THROW(db().entity("Items"), std::out_of_range);
  EXPECT_THROW(db().table("accounts"), std::out_of_range);  // not a record table
  const Json sku = db().entity("SalesSKU").create({{"sales_sku_code", "S-1"}});
  // A row created under the entity name is read back through the table name, which shows that both
  // lead to the same table.
  EXPECT_EQ(db().table("sales_sku").get(sku["id"])->value("sales_sku_code", ""), "S-1");
}

// --- what must not reach the database ----------------------------------------------

class GuardedRecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    auto rec = std::make_unique<RecordingStorage>(database().open());
    // The raw pointer has to be taken before the move, because afterwards rec is empty and
    // guarded_ owns the storage.
    recording_ = rec.get();
    guarded_ = std::make_unique<api::Db>(std::move(rec));
  }
  // Tests in this class must go through here. Calls made on the base fixture's db() would bypass
  // the recording storage and be missing from its counts.
  api::EntityApi table(const std::string& t) { return guarded_->table(t); }

  // Not owned: it points into the storage held by guarded_ and is valid only as long as guarded_
  // lives.
  RecordingStorage* recording_ = nullptr;
  std::unique_ptr<api::Db> guarded_;
};

TEST_P(GuardedRecordsTest, EmptyIdAndEmptyBulkNeverTouchStorage) {
  // With the storage set to fail, a call that reached it would throw, so the plain empty results
  // below can only come from an early return.
  recording_->failWith(api::StorageError("storage is down", "08006"));
  EXPECT_EQ(table("items").get(""), std::nullopt);
  EXPECT_EQ(table("items").bulkCreate({}), std::vector<Json>{});
  EXPECT_EQ(recording_->transactions(), 0);
  // Anything else does reach it.
  EXPECT_THROW(table("items").get("x"), api::DbError);
  // The transaction counter goes up for a failed attempt as well, which is what makes the 0 above
  // meaningful.
  EXPECT_EQ(recording_->transactions(), 1);
}

TEST_P(GuardedRecordsTest, ReadsWritesAndAuthStepsHaveTheirOwnTimeLimits) {
  using std::chrono::milliseconds;
  // The order of the calls matters, since the limits are checked by position: list is 0, create is
  // 1, and everything after them belongs to the auth steps.
  table("items").list();
  table("items").create({{"name_en", "Oat milk"}});
  api::Mailer mailer(*guarded_, api::MailSettings{});
  api::AuthSettings s;
  s.fastHashing = true;
  api::Auth auth(*guarded_, mailer, s);
  auth.signUp("ana@example.com", "correct horse 1", "Ana Haddad", "Ana");
  const auto session = auth.signInWithPassword("ana@example.com", "correct horse 1");
  auth.me(session.accessToken);
  const auto limits = recording_->limits();
  // Also protects the indexing below. Sign-up, sign-in and me together must open at least four
  // transactions after the first two.
  ASSERT_GE(limits.size(), 6u);
  EXPECT_EQ(limits[0], milliseconds(30000));  // list
  EXPECT_EQ(limits[1], milliseconds(25000));  // create
  for (size_t i = 2; i < limits.size(); ++i) EXPECT_EQ(limits[i], milliseconds(15000)) << i;
}

// The inner attempts throw std::logic_error at once. EXPECT_THROW catches them inside the
// callback, so the outer transaction ends normally and its own insert is committed.
TEST_P(GuardedRecordsTest, AWriteInsideAnotherOnTheSameThreadFailsAtOnce) {
  guarded_->transact("outer", [&](api::Records& r) {
    r.insert("items", {{"name_en", "kept"}});
    EXPECT_THROW(guarded_->transact("inner", [](api::Records&) {}), std::logic_error);
    EXPECT_THROW(table("items").create({{"name_en", "nested"}}), std::logic_error);
  });
  // One row means that "kept" was stored and "nested" was not.
  EXPECT_EQ(table("items").list().size(), 1u);
  // Once the outer one is over, writing works again.
  EXPECT_NO_THROW(table("items").create({{"name_en", "after"}}));
}

// The label is the table and operation, with the id in brackets for calls on one row and the
// number of rows for bulkCreate. The code of the storage error is passed through unchanged.
TEST_P(GuardedRecordsTest, FailuresCarryTheOperationLabel) {
  // Set once for all the cases: the storage goes on failing until failWith is called again.
  recording_->failWith(api::StorageError("connection lost", "08006"));
  auto items = table("items");
  struct Case {
    const char* expected;
    std::function<void()> op;
  };
  const Case cases[] = {
      {"[items.list] connection lost", [&] { items.list(); }},
      {"[items.filter] connection lost",
       [&] {
         items.filter({{"category", "x"}});
       }},
      {"[items.create] connection lost",
       [&] {
         items.create({{"name_en", "x"}});
       }},
      {"[items.get(42)] connection lost", [&] { items.get("42"); }},
      {"[items.update(42)] connection lost",
       [&] {
         items.update("42", {{"name_en", "x"}});
       }},
      {"[items.delete(42)] connection lost", [&] { items.remove("42"); }},
      {"[items.bulkCreate(3)] connection lost",
       [&] {
         items.bulkCreate({Json::object(), Json::object(), Json::object()});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // A try block instead of EXPECT_THROW, because the message, code and status of the caught
    // error are all checked.
    try {
      c.op();
      ADD_FAILURE() << "no error";
    } catch (const api::DbError& e) {
      EXPECT_STREQ(e.what(), c.expected);
      EXPECT_EQ(e.code(), "08006");
      // A storage failure is reported as 500, unlike an unknown column, which is the caller's
      // mistake and gives 400.
      EXPECT_EQ(e.status(), 500);
    }
  }
}

// The text after the label is the storage message if there is one, otherwise its code, otherwise
// "unknown error", so it is not left blank.
TEST_P(GuardedRecordsTest, AFailureWithoutMessageFallsBackToCodeThenUnknown) {
  struct Case {
    api::StorageError error;
    const char* expected;
  };
  const Case cases[] = {
      {api::StorageError("", "XX000"), "[orders.list] XX000"},
      {api::StorageError("", ""), "[orders.list] unknown error"},
  };
  for (const auto& c : cases) {
    recording_->failWith(c.error);
    try {
      table("orders").list();
      ADD_FAILURE() << "no error";
    } catch (const api::DbError& e) {
      EXPECT_STREQ(e.what(), c.expected);
    }
  }
}

TEST_P(GuardedRecordsTest, UnknownColumnsAreRefusedBeforeAnySqlRuns) {
  auto orders = table("orders");
  orders.create({{"status", "Draft"}});
  struct Case {
    const char* expected;
    std::function<void()> op;
  };
  // An unknown name is refused wherever it stands: as a filter key, beside a valid key, under an
  // operator, or as a sort in either direction.
  const Case cases[] = {
      {"[orders.filter] column orders.x does not exist",
       [&] {
         orders.filter({{"x", 1}});
       }},
      {"[orders.filter] column orders.x does not exist",
       [&] {
         orders.filter({{"status", "Draft"}, {"x", {{"$in", {1}}}}});
       }},
      {"[orders.list] column orders.x does not exist", [&] { orders.list("x"); }},
      {"[orders.filter] column orders.x does not exist",
       [&] { orders.filter(Json::object(), "-x"); }},
      {"[orders.filter] column orders.doc does not exist",
       [&] {
         orders.filter({{"doc", 1}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Taken anew for each case, after the setup insert. An unchanged count afterwards shows that
    // the name was refused before any statement was sent, not rejected by the engine.
    const size_t before = recording_->statements().size();
    try {
      c.op();
      ADD_FAILURE() << "no error";
    } catch (const api::DbError& e) {
      EXPECT_STREQ(e.what(), c.expected);
      EXPECT_EQ(e.code(), api::kUndefinedColumn);
      EXPECT_EQ(e.status(), 400);
    }
    EXPECT_EQ(recording_->statements().size(), before) << "a statement ran";
  }
}

TEST_P(GuardedRecordsTest, InjectionAttemptsDoNothingHarmful) {
  auto items = table("items");
  const std::string nasty = "x'); DROP TABLE items; --";
  // The category holds a double quote and a backslash, the two characters that JSON text must
  // escape, so a slip in escaping would show when the value is matched below.
  const Json row = items.create({{"name_en", nasty}, {"category", "a\"b\\c"}});
  const std::vector<std::string> columns = {
      "name_en; DROP TABLE items; --",
      "name_en') OR ('1'='1",
      "name_en'",
      "$.name_en",
      "name_en,'$') OR 1=1 --",
      "NAME_EN",
  };
  // Each name is tried as a filter key, as an ascending sort, and as a descending sort with a
  // trailing space. "NAME_EN" is refused as well, so the spelling must match in case.
  for (const auto& col : columns) {
    SCOPED_TRACE(col);
    EXPECT_THROW(items.filter({{col, 1}}), api::DbError);
    EXPECT_THROW(items.list(col), api::DbError);
    EXPECT_THROW(items.list("-" + col + " "), api::DbError);
  }
  EXPECT_THROW(items.filter({{"", 1}}), api::DbError);
  // The create above stored a value containing DROP, yet no recorded statement may contain that
  // word. Values must therefore travel apart from the SQL text.
  for (const auto& sql : recording_->statements())
    EXPECT_THAT(sql, ::testing::Not(HasSubstr("DROP"))) << sql;
  // Values are data, stored and matched verbatim.
  EXPECT_EQ(items.get(row["id"])->value("name_en", ""), nasty);
  EXPECT_EQ(items.filter({{"name_en", nasty}}).size(), 1u);
  EXPECT_EQ(items.filter({{"category", "a\"b\\c"}}).size(), 1u);
  EXPECT_EQ(items.filter({{"name_en", {{"$in", {nasty, "' OR 1=1"}}}}}).size(), 1u);
  EXPECT_EQ(items.list().size(), 1u);
  // An unknown table never becomes SQL either.
  EXPECT_THROW(guarded_->table("items; DROP TABLE items"), std::out_of_range);
  // Uses select directly, past the name lookup in table(). Inside the callback the error is still
  // a StorageError; the labelled DbError is seen only by callers outside.
  guarded_->readOnly("probe", [&](api::Records& r) {
    EXPECT_THROW(r.select("items; DROP TABLE items", {}), api::StorageError);
  });
  EXPECT_EQ(items.list().size(), 1u);
}

// TEST_P bodies run only for suites that are instantiated, so a new parameterized fixture class
// needs a line of its own here.
HARVELLA_BOTH_ENGINES(RecordsTest);
HARVELLA_BOTH_ENGINES(GuardedRecordsTest);

}  // namespace
}  // namespace harvella::testing
