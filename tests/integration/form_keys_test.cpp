// One-time form keys on both engines: a repeat of a create answers with the
// first result and writes nothing, also when the two posts race.
#include "api/form_keys.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

using api::FormKey;
using api::Records;

class FormKeyTest : public EngineTest {
 protected:
  // A create as every create action writes it: claim, insert, remember.
  // Returns the id of the record the post answers with.
  std::string createWaste(const FormKey& k, bool failAfterInsert = false) {
    return db().transact("waste.create", [&](Records& r) -> std::string {
      if (auto first = api::claimFormKey(r, k)) return first->value("id", "");
      const Json created = r.insert("waste", {{"branch_id", "b1"}, {"status", "Pending"}});
      if (failAfterInsert) throw std::runtime_error("disk full");
      api::rememberFormKeyResult(r, k, {{"id", created["id"]}});
      return created["id"];
    });
  }
  size_t wasteCount() { return db().table("waste").list().size(); }
};

TEST_P(FormKeyTest, ARepeatAnswersWithTheFirstResultAndWritesNothing) {
  if (!ready()) return;
  const FormKey k{api::newFormKey(), "waste.create", "bm@x.sa"};
  const std::string first = createWaste(k);
  EXPECT_EQ(createWaste(k), first);
  EXPECT_EQ(wasteCount(), 1u);
  // Another form of the same person creates another record.
  EXPECT_NE(createWaste({api::newFormKey(), "waste.create", "bm@x.sa"}), first);
  EXPECT_EQ(wasteCount(), 2u);
}

TEST_P(FormKeyTest, AFailedCreateReleasesItsKey) {
  if (!ready()) return;
  const FormKey k{api::newFormKey(), "waste.create", "bm@x.sa"};
  EXPECT_THROW(createWaste(k, true), std::runtime_error);
  EXPECT_EQ(wasteCount(), 0u);
  createWaste(k);  // the retry goes through
  EXPECT_EQ(wasteCount(), 1u);
}

TEST_P(FormKeyTest, AKeyAnswersOnlyItsPersonAndAction) {
  if (!ready()) return;
  const std::string key = api::newFormKey();
  createWaste({key, "waste.create", "bm@x.sa"});
  struct Case {
    FormKey k;
    const char* why;
  };
  const std::vector<Case> refused = {
      {{key, "waste.create", "other@x.sa"}, "another person"},
      {{key, "transfers.create", "bm@x.sa"}, "another action"},
      {{"short", "waste.create", "bm@x.sa"}, "too short"},
      {{std::string(20, 'a') + "'; --", "waste.create", "bm@x.sa"}, "not URL-safe"},
  };
  for (const auto& c : refused) EXPECT_THROW(createWaste(c.k), UserError) << c.why;
  EXPECT_EQ(wasteCount(), 1u);
  // A post without a key has no repeat protection, as before keys existed.
  createWaste({"", "waste.create", "bm@x.sa"});
  createWaste({"", "waste.create", "bm@x.sa"});
  EXPECT_EQ(wasteCount(), 3u);
}

TEST_P(FormKeyTest, PostsOfOneKeyAtOnceCreateOneRecord) {
  if (!ready()) return;
  const FormKey k{api::newFormKey(), "waste.create", "bm@x.sa"};
  constexpr int kPosts = 8;
  std::vector<std::string> answers(kPosts);
  std::atomic<int> failures{0};
  std::vector<std::thread> posts;
  for (int i = 0; i < kPosts; ++i)
    posts.emplace_back([&, i] {
      try {
        answers[i] = createWaste(k);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (auto& t : posts) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(wasteCount(), 1u);
  for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
}

HARVELLA_BOTH_ENGINES(FormKeyTest);

TEST(FormKeyShape, FreshKeysAreWellFormedAndDistinct) {
  const std::string a = api::newFormKey(), b = api::newFormKey();
  EXPECT_EQ(a.size(), 22u);
  EXPECT_TRUE(api::isWellFormedFormKey(a));
  EXPECT_NE(a, b);
  EXPECT_FALSE(api::isWellFormedFormKey(std::string(65, 'a')));
  EXPECT_FALSE(api::isWellFormedFormKey("abc def ghi jkl mno"));
}

}  // namespace
}  // namespace harvella::testing
