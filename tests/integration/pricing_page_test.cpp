// The price book on both engines: its counts, chips, order and paging read
// in SQL over every SKU (the coverage the database keeps per SKU), the page
// that holds a focused SKU, and the price dialog over HTTP — one row per key
// however many tabs add it, refusals that write nothing, administrators only.
#include <gmock/gmock.h>

#include <thread>

#include "fixtures.h"
#include "server/app.h"
#include "server/http.h"
#include "server/routes.h"
#include "server_settings.h"
#include "services/pricing_page_reads.h"
#include "services/pricing_store.h"
#include "web_browser.h"

namespace harvella::testing {
namespace {

using api::Records;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace cat = ::harvella::catalog;

// Accounts in these tests are created with this password, because Browser hands the same one to
// WebBrowser and signIn() takes only an email.
constexpr const char* kPassword = "correct horse 1";
constexpr const char* kAdmin = "amal@example.com";

// Calls the store and the page read directly on the database, with no server in between. Prices go
// in through savePrice and not as raw rows.
class PricingPageTest : public EngineTest {
 protected:
  // Returning early here does not stop the test body, so each test checks ready() again before it
  // touches the database.
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    mall = db().table("branches")
               .create({{"name", "Mall"}, {"code", "MAL"}, {"branch_type", "Mall"}})["id"];
  }
  // The category comes from comparing the code with "M" as text: "A-FULL" sorts before it and is
  // Hot, "S-101" sorts after it and is Cold. Returns the new row's id, which price() takes as its
  // key.
  std::string sku(const std::string& code, bool active = true) {
    return db()
        .table("sales_sku")
        .create({{"sales_sku_code", code},
                 {"name_en", "Name " + code},
                 {"category", code < "M" ? "Hot" : "Cold"},
                 {"active", active}})["id"];
  }
  // An empty branch writes the channel's default price, a branch id writes an override for that
  // branch. With active false the row is stored but is out of force.
  void price(const std::string& skuId, const std::string& channel, const std::string& branch,
             const std::string& value = "10", bool active = true) {
    db().transact("price", [&](Records& r) {
      return cat::savePrice(r, {.skuId = skuId,
                                .channel = channel,
                                .branchId = branch,
                                .price = value,
                                .active = active});
    });
  }
  // The page carries the query as it was applied, so tests read the corrected page number and the
  // reset filters from its query member.
  cat::PricingPage read(cat::PricingPageQuery q) {
    return db().readOnly("page", [&](Records& r) { return cat::readPricingPage(r, q); });
  }
  // Keeps the rows in page order, so comparing the result checks the sorting as well as which SKUs
  // are listed.
  std::vector<std::string> codes(cat::PricingPageQuery q) {
    std::vector<std::string> out;
    for (const auto& line : read(std::move(q)).rows)
      out.push_back(line.sku["sales_sku_code"].get<std::string>());
    return out;
  }
  std::string mall;
};

// The edge cases side by side: both defaults, one default, overrides only,
// nothing, an out-of-force row only, and an archived SKU with a price.
TEST_P(PricingPageTest, CountsChipsAndOrderFollowTheInForceRows) {
  if (!ready()) return;
  const auto full = sku("A-FULL"), half = sku("B-HALF"), over = sku("C-OVER"), none = sku("D-NONE"),
             off = sku("E-OFF"), gone = sku("F-GONE", false);
  // One SKU per kind of coverage. Only an empty branch gives a default, so C-OVER, priced at the
  // mall alone, has a price but neither default.
  price(full, "Branch", "");
  price(full, "Delivery", "");
  price(half, "Branch", "");
  price(over, "Branch", mall);
  price(off, "Delivery", "", "9", false);
  price(gone, "Branch", "");

  const auto all = read({});
  // The total takes in the archived SKU: 1 full, 2 partial, 2 missing and 1 inactive make 6.
  EXPECT_EQ(all.kpis.all, 6);
  EXPECT_EQ(all.kpis.fully, 1);
  EXPECT_EQ(all.kpis.partially, 2);  // the one default, and the overrides without a default
  EXPECT_EQ(all.kpis.missing, 2);    // a row out of force counts as none
  EXPECT_EQ(all.kpis.overrides, 1);
  EXPECT_EQ(all.kpis.inactive, 1);
  // Counts rows and not SKUs: two for A-FULL and one each for B-HALF, C-OVER and the archived
  // F-GONE make 5. E-OFF's row is out of force and stays out.
  EXPECT_EQ(all.kpis.activePrices, 5);
  EXPECT_EQ(all.shown, 5);  // the archived SKU only under "Inactive"

  // No price row first, then one default, then the rest; by code within.
  EXPECT_THAT(codes({}), ElementsAre("D-NONE", "E-OFF", "B-HALF", "A-FULL", "C-OVER"));
  struct Case {
    std::string status, channel;
    std::vector<std::string> codes;
  };
  // The expected codes are in page order. D-NONE and E-OFF lack both defaults, yet they are listed
  // under "none" and not under the two missing filters. A channel with "all" keeps the SKUs that
  // have an in-force row on it, default or override, so C-OVER is there for Branch. With
  // missing_delivery the Delivery channel must not narrow the list that way, or it would be empty,
  // since neither SKU has a Delivery price.
  for (const Case& c : std::vector<Case>{
           {"full", "", {"A-FULL"}},
           {"partial", "", {"B-HALF"}},  // overrides only is in none of the three
           {"none", "", {"D-NONE", "E-OFF"}},
           {"missing_branch", "", {"C-OVER"}},
           {"missing_delivery", "", {"B-HALF", "C-OVER"}},
           {"overrides", "", {"C-OVER"}},
           {"inactive", "", {"F-GONE"}},
           {"all", "Delivery", {"A-FULL"}},
           {"all", "Branch", {"B-HALF", "A-FULL", "C-OVER"}},
           {"missing_delivery", "Delivery", {"B-HALF", "C-OVER"}},
       }) {
    cat::PricingPageQuery q;
    q.status = c.status;
    q.channel = c.channel;
    EXPECT_EQ(codes(q), c.codes) << c.status << " " << c.channel;
  }
  cat::PricingPageQuery search;
  // Blanks around the text and its letter case are ignored, so this finds "C-OVER".
  search.q = "  c-ov ";
  EXPECT_THAT(codes(search), ElementsAre("C-OVER"));
  search.q = "cold";                 // the category
  EXPECT_EQ(read(search).shown, 0);  // "Cold" codes start past M: none here
  // No SKU here holds this text, and the percent sign, a wildcard in SQL LIKE, must not bring in
  // others.
  search.q = "50%";
  EXPECT_EQ(read(search).shown, 0);

  // Taking a row out of force, and deleting one, move the counts with it.
  const auto row =
      db().readOnly("row", [&](Records& r) { return *cat::inForcePrice(r, full, "Delivery", ""); });
  // The row id as the last argument makes this an edit of that row. Leaving branchId out addresses
  // the default key, the same one the empty branch gave when the price was added.
  db().transact("edit", [&](Records& r) {
    return cat::savePrice(r, {.skuId = full, .channel = "Delivery", .price = "10", .active = false},
                          row["id"]);
  });
  db().transact("del", [&](Records& r) { return cat::clearPrice(r, half, "Branch", ""); });
  const auto after = read({});
  // A-FULL moves from full to partial and B-HALF, its only row deleted, from partial to missing.
  // So full goes 1 to 0, partial stays at 2 - 1 + 1 = 2, missing goes 2 to 3, and the active
  // prices go 5 to 3.
  EXPECT_EQ(after.kpis.fully, 0);
  EXPECT_EQ(after.kpis.partially, 2);  // A-FULL now one default; C-OVER
  EXPECT_EQ(after.kpis.missing, 3);
  EXPECT_EQ(after.kpis.activePrices, 3);
}

TEST_P(PricingPageTest, AFocusedSkuOpensItsPageWithTheFiltersReset) {
  if (!ready()) return;
  std::vector<std::string> ids;
  // The number is padded to three digits so that text order equals number order; unpadded, "S-99"
  // would sort after "S-100".
  for (int i = 0; i < 130; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "S-%03d", i);
    ids.push_back(sku(code));
  }
  // Even numbers get a Branch default and odd ones nothing, 65 of each. Unpriced SKUs sort first,
  // so the list runs S-001, S-003 up to S-129, then S-000, S-002 up to S-128.
  for (int i = 0; i < 130; i += 2) price(ids[i], "Branch", "");
  const auto gone = sku("Z-GONE", false);

  cat::PricingPageQuery q;
  q.page = 2;
  const auto second = read(q);
  // The list leaves out the archived SKU while the total counts it, hence 130 against 131.
  EXPECT_EQ(second.shown, 130);
  EXPECT_EQ(second.kpis.all, 131);
  ASSERT_EQ(second.rows.size(), 50u);
  // 65 without a price come first: the second page starts at the 51st of them.
  EXPECT_EQ(second.rows.front().sku["sales_sku_code"], "S-101");
  q.page = 9;  // past the end: the last page
  // 130 rows at 50 a page make pages of 50, 50 and 30. Page 9 is brought back to 3, and the
  // returned query says so.
  EXPECT_EQ(read(q).query.page, 3);
  EXPECT_EQ(read(q).rows.size(), 30u);

  cat::PricingPageQuery focus;
  // Either filter would hide the SKU: the text matches nothing, and the SKU has only one of the
  // two defaults. The focus has to win over both.
  focus.q = "nothing matches this";
  focus.status = "full";
  focus.focus = ids[128];  // priced: after the 65 unpriced and 64 priced before it
  const auto at = read(focus);
  EXPECT_EQ(at.focusId, ids[128]);
  EXPECT_EQ(at.query.q, "");
  EXPECT_EQ(at.query.status, "all");
  // S-128 is the last of the 130 rows. The 129 rows before it fill two pages of 50, which puts it
  // on the third.
  EXPECT_EQ(at.query.page, 3);
  bool found = false;
  for (const auto& line : at.rows) found = found || line.sku["id"] == ids[128];
  EXPECT_TRUE(found);

  // The same conflicting filters, now with the archived SKU. Resetting the status to "all" would
  // not list it, so it has to become "inactive".
  focus.focus = gone;
  const auto archived = read(focus);
  EXPECT_EQ(archived.query.status, "inactive");
  ASSERT_EQ(archived.rows.size(), 1u);
  EXPECT_EQ(archived.rows[0].sku["id"], gone);
}

// Runs each test above once per engine; a TEST_P without an instantiation has no parameter to run
// with.
INSTANTIATE_TEST_SUITE_P(Engines, PricingPageTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), engineParamName);

// ---- the dialog over HTTP ----

class Browser : public WebBrowser {
 public:
  explicit Browser(int port) : WebBrowser(port, "http://shop.test/master/pricing", kPassword) {}
};

// Tests post forms through a running server and then read the tables directly, so the answer and
// its effect are checked separately.
class PricingWebTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    if (!ready()) return;
    startServer(serverSettings(database()));
    // A fatal assertion inside startServer returns only from that function, so without this check
    // the next line could use app_ with no server started.
    if (HasFatalFailure()) return;
    app_->auth().createUser(kAdmin, kPassword, "admin", "Amal Admin");
    latte =
        db().table("sales_sku").create({{"sales_sku_code", "LATTE"}, {"name_en", "Latte"}})["id"];
    // Created without supports_delivery, which is what makes the dialog warn about Delivery at
    // this branch.
    mall = db().table("branches")
               .create({{"name", "Mall"}, {"code", "MAL"}, {"branch_type", "Mall"}})["id"];
    // The branch exists but is inactive, so a price for it tests the branch's state and not merely
    // an unknown id.
    shut = db().table("branches")
               .create({{"name", "Shut"},
                        {"code", "OLD"},
                        {"branch_type", "Town"},
                        {"active", false}})["id"];
  }
  // Opens the pricing page before returning, so a test's posts follow a page load. The browser is
  // returned by value and can be copied to act as another tab.
  Browser signedIn(const std::string& email) {
    Browser b(port_);
    b.signIn(email);
    b.open("/master/pricing");
    return b;
  }
  // Counts rows whether in force or not, so a refused price that still left an inactive row would
  // show.
  size_t prices() { return db().table("channel_prices").list("-created_at", 0).size(); }
  // HX-Trigger holds a JSON object keyed by event name, and the toast is the entry under
  // "hv-toast". Call this only on an answer that carries the header, since value() works on
  // objects alone.
  static Json toast(const httplib::Result& r) {
    return Json::parse(r->get_header_value("HX-Trigger"), nullptr, false).value("hv-toast", Json());
  }
  // A complete, valid form for a Branch price. The order of the fields matters: the refusal test
  // changes them by position, 0 for the SKU, 1 for the channel and 5 for the start date.
  Fields aPrice(const std::string& value, const std::string& branch = "") {
    return {{"sku", latte},   {"channel", "Branch"}, {"branch", branch},
            {"price", value}, {"currency", ""},      {"valid_from", ""},
            {"valid_to", ""}, {"active_shown", "1"}, {"active", "true"}};
  }

  std::string latte, mall, shut;
};

TEST_P(PricingWebTest, TwoTabsAddingOnePriceKeepOneRow) {
  if (!ready()) return;
  Browser admin = signedIn(kAdmin);
  std::vector<std::string> toasts(4);
  // Each thread copies the signed-in browser and posts from its own copy. The vector is sized
  // beforehand and each thread writes only its own slot, so no lock is needed.
  onThreads(4, [&](int i) {
    Browser tab = admin;
    auto r = tab.post("/master/pricing/price", aPrice(std::to_string(15 + i)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    toasts[i] = toast(r).value("title", "");
  });
  // The four posts name the same SKU, channel and default branch, so one creates the row and three
  // find the key taken. Which price from 15 to 18 remains depends on the order of the threads, so
  // it is not checked.
  EXPECT_EQ(prices(), 1u);
  EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "Price created"), 1);
  EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "Price updated"), 3);

  auto page = admin.get("/master/pricing");
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("Price book · 1 active prices across 1 SKUs"));
  EXPECT_THAT(page->body, HasSubstr("LATTE"));
}

TEST_P(PricingWebTest, RefusedPricesWriteNothing) {
  if (!ready()) return;
  Browser admin = signedIn(kAdmin);
  struct Case {
    Fields fields;
    std::string message;
  };
  Fields noSku = aPrice("5");
  noSku[0].second = "";
  Fields badChannel = aPrice("5");
  badChannel[1].second = "Airport";
  Fields badDate = aPrice("5");
  // This has the form of a date but names no calendar day, so checking the pattern alone would let
  // it through.
  badDate[5].second = "2026-02-30";
  // "1e400" is a well-formed number, but the largest double is about 1.8e308, so it has to be
  // refused and not stored as infinity.
  for (const auto& c : std::vector<Case>{
           {aPrice("-1"), "Price must be a non-negative number"},
           {aPrice("abc"), "Price must be a non-negative number"},
           {aPrice("1e400"), "Price must be a non-negative number"},
           {aPrice("5", shut), "This branch does not exist or is inactive"},
           {noSku, "No SKU selected"},
           {badChannel, "Choose a channel: Branch or Delivery"},
           {badDate, "Enter a valid date"},
       }) {
    auto r = admin.post("/master/pricing/price", c.fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << c.message;
    EXPECT_THAT(r->body, HasSubstr(c.message));
  }
  EXPECT_EQ(prices(), 0u);
  // Zero is the lowest price allowed. The same form is accepted once its value is valid, which
  // shows that the refusals came from the values.
  auto zero = admin.post("/master/pricing/price", aPrice("0"));
  EXPECT_EQ(zero->status, 200);
  EXPECT_EQ(prices(), 1u);
}

TEST_P(PricingWebTest, OnlyAdministratorsWriteEvenByDirectPosts) {
  if (!ready()) return;
  app_->auth().createUser("omar@example.com", kPassword, "operations_manager", "Omar");
  Browser admin = signedIn(kAdmin);
  // An existing row gives the posts below something to overwrite or delete. Its price of 12
  // differs from the 1 they send, so a change would be visible.
  ASSERT_EQ(admin.post("/master/pricing/price", aPrice("12", mall))->status, 200);
  const std::string id = db().table("channel_prices").list("-created_at", 0).at(0)["id"];
  Browser omar(port_);
  omar.signIn("omar@example.com");
  for (const auto& [path, fields] : std::vector<std::pair<std::string, Fields>>{
           {"/master/pricing/price", aPrice("1")},
           {"/master/pricing/price/" + id, aPrice("1", mall)},
           {"/master/pricing/price/" + id + "/delete", {}},
           {"/master/pricing/setup/" + latte + "/default",
            {{"setup_channel", "Branch"}, {"setup_default_Branch", "1"}}},
           {"/master/pricing/setup/" + latte + "/hide-all", {{"setup_channel", "Branch"}}},
           {"/master/pricing/setup/" + latte + "/copy", {{"setup_source", latte}}}}) {
    auto r = omar.post(path, fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << path;
  }
  // A 403 alone would not prove that nothing was written, so the row count, the stored price and
  // the availability table are checked too.
  EXPECT_EQ(prices(), 1u);
  EXPECT_EQ(db().table("channel_prices").get(id)->value("price", 0.0), 12.0);
  EXPECT_EQ(db().table("channel_availability").list("-created_at", 0).size(), 0u);
  EXPECT_NE(omar.get("/master/pricing/setup/" + latte)->status, 200);  // the guard turns it away

  // The administrator's delete, with its toast.
  auto del = admin.post("/master/pricing/price/" + id + "/delete", {});
  // The same delete was refused for Omar, so it is the role that decides and not the path or the
  // empty form.
  EXPECT_EQ(del->status, 200);
  EXPECT_EQ(toast(del).value("title", ""), "Price deleted");
  EXPECT_EQ(prices(), 0u);
}

TEST_P(PricingWebTest, TheDialogWarnsOfAChannelOffAtTheBranch) {
  if (!ready()) return;
  Browser admin = signedIn(kAdmin);
  auto d = admin.get("/master/pricing/price/new?sku=" + latte + "&channel=Delivery&branch=" + mall);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, 200);
  EXPECT_THAT(d->body, HasSubstr("Add Price · Latte"));
  EXPECT_THAT(d->body, HasSubstr("Delivery is disabled at Mall"));
  EXPECT_THAT(d->body, HasSubstr("Delivery Partner"));
  // The same SKU and branch on the Branch channel give no warning, so the warning depends on the
  // channel asked for.
  auto pos = admin.get("/master/pricing/price/new?sku=" + latte + "&channel=Branch&branch=" + mall);
  EXPECT_THAT(pos->body, ::testing::Not(HasSubstr("is disabled at")));
}

TEST_P(PricingWebTest, EverySellingSetupActionAnswersWithTheTabAsItNowStands) {
  if (!ready()) return;
  Browser admin = signedIn(kAdmin);
  const std::string base = "/master/pricing/setup/" + latte;
  auto tab = admin.get(base);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->status, 200);
  // Only the mall counts here, because the other branch is inactive.
  EXPECT_THAT(tab->body, HasSubstr("POS is ON in 1 branch, but no price is set anywhere."));

  auto set =
      admin.post(base + "/default", {{"setup_channel", "Branch"}, {"setup_default_Branch", "15"}});
  ASSERT_EQ(set->status, 200);
  // HX-Retarget tells htmx to swap the answer into this element instead of the one the request
  // named, so the tab is redrawn as a whole.
  EXPECT_EQ(set->get_header_value("HX-Retarget"), "#sku-selling-setup");
  EXPECT_EQ(toast(set).value("title", ""), "POS default price saved");
  EXPECT_THAT(set->body, HasSubstr("value=\"15.00\""));

  // The mall already sells at the default of 15, so entering 15 there must not create an override
  // that repeats it.
  auto same = admin.post(
      base + "/cell",
      {{"setup_channel", "Branch"}, {"setup_branch", mall}, {"setup_cell_Branch_" + mall, "15"}});
  EXPECT_EQ(same->status, 200);
  EXPECT_TRUE(same->get_header_value("HX-Trigger").empty());  // nothing written, no toast
  auto hide = admin.post(
      base + "/visibility",
      {{"setup_channel", "Branch"}, {"setup_branch", mall}, {"setup_available", "false"}});
  EXPECT_EQ(toast(hide).value("title", ""), "Hidden");
  // Hiding is stored as a row of its own in channel_availability; the price rows are left alone.
  EXPECT_EQ(db().table("channel_availability").list("-created_at", 0).size(), 1u);
  auto bad =
      admin.post(base + "/default", {{"setup_channel", "Branch"}, {"setup_default_Branch", "abc"}});
  EXPECT_EQ(bad->status, 422);
  // One row also shows that the unchanged cell above added no override.
  EXPECT_EQ(prices(), 1u);  // the default stays
}

INSTANTIATE_TEST_SUITE_P(Engines, PricingWebTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), engineParamName);

}  // namespace
}  // namespace harvella::testing
