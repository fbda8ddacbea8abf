// The pure rules of the ERP link, the first run and the reset: tables of
// inputs and what they must give.
#include <gtest/gtest.h>

#include "lib/auth/first_run.h"
#include "lib/erp/address.h"
#include "lib/erp/items_csv.h"
#include "lib/erp/jsonrpc.h"
#include "lib/erp/matching.h"
#include "lib/erp/settings.h"
#include "lib/setup/system_reset.h"

namespace harvella {
namespace {

using nlohmann::json;

// Each case runs the address check with a made-up resolver, so the outcome depends on the URL, the
// allowlist and the table below, not on the network.
TEST(ErpAddress, OnlyHttpsToPublicAddressesUnlessAllowlisted) {
  // Stands in for name lookup. The return type is written out because a braced list gives a lambda
  // nothing to deduce from. Hosts not listed get an empty list, which is how nowhere.example plays
  // a name that does not resolve.
  auto resolver = [](const std::string& host) -> std::vector<std::string> {
    if (host == "erp.example.com") return {"93.184.216.34"};
    if (host == "erp.corp") return {"10.0.0.8"};
    if (host == "mixed.example.com") return {"93.184.216.34", "192.168.1.4"};
    if (host == "meta.example.com") return {"169.254.169.254"};
    return {};
  };
  struct Case {
    const char* url;
    std::vector<std::string> allowed;
    bool ok;
    const char* address;
  };
  // erp.corp appears twice with the same private address: refused with an empty allowlist,
  // accepted once the list names it, and "ERP.corp" shows that the match ignores letter case. The
  // user@ case has a host that passes elsewhere, so the user part alone is what gets it refused.
  const Case cases[] = {
      {"https://erp.example.com", {}, true, "93.184.216.34"},
      {"https://erp.example.com/odoo/", {}, true, "93.184.216.34"},
      {"http://erp.example.com", {}, false, ""},
      {"https://erp.corp", {}, false, ""},
      {"https://erp.corp", {"ERP.corp"}, true, "10.0.0.8"},
      {"https://mixed.example.com", {}, false, ""},  // every address must pass
      {"https://meta.example.com", {}, false, ""},
      {"https://127.0.0.1:8443", {}, false, ""},
      {"https://[::1]", {}, false, ""},
      {"https://nowhere.example", {}, false, ""},
      {"https://user@erp.example.com", {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto r = erp::checkErpAddress(c.url, c.allowed, resolver);
    EXPECT_EQ(r.ok(), c.ok) << r.problem;
    // The address means something only for an accepted URL, so refused cases leave theirs empty
    // and it is not compared.
    if (c.ok) {
      EXPECT_EQ(r.address, c.address);
    }
  }
  // The trailing slash is dropped from the path: /odoo/ becomes /odoo.
  EXPECT_EQ(erp::checkErpAddress("https://erp.example.com/odoo/", {}, resolver).path, "/odoo");
}

TEST(ErpMessages, AnswersAreReadAsResultOrTheServersOwnError) {
  struct Case {
    std::string body;
    bool ok;
    std::string error;
  };
  // All answers are read as replies to call 7, so the one with id 8 is refused although it carries
  // a result. A result of false is still a result, not an error. For a server error the inner
  // data.message, "Access Denied", must be reported, not just the general "Server Error" around
  // it.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"result":2})", true, ""},
      {R"({"jsonrpc":"2.0","id":7,"result":false})", true, ""},
      {R"({"jsonrpc":"2.0","id":7,"error":{"code":200,"message":"Server Error","data":{"message":"Access Denied"}}})",
       false, "Access Denied"},
      {R"({"jsonrpc":"2.0","id":8,"result":2})", false, "does not match"},
      {"<html>proxy error</html>", false, "not JSON-RPC"},
      {R"({"jsonrpc":"2.0","id":7})", false, "no result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto a = erp::parseRpcAnswer(c.body, 7);
    EXPECT_EQ(!a.error, c.ok);
    if (a.error) {
      EXPECT_NE(a.error->find(c.error), std::string::npos) << *a.error;
    }
  }
  // The positions checked below follow Odoo's execute_kw call: database, user id, key, model,
  // method, positional arguments, then the named options. The method is therefore args[4] and the
  // offset sits in args[6].
  const json call = erp::searchReadCall("shop", 2, "k", "product.product", json::array(),
                                        {"id", "name"}, 500, 500, 3);
  EXPECT_EQ(call["params"]["service"], "object");
  EXPECT_EQ(call["params"]["args"][4], "search_read");
  EXPECT_EQ(call["params"]["args"][6]["offset"], 500);
  // Odoo sends false for an empty text field, so the first row's default_code must become an empty
  // string. Rows with id 0 or with the text "3" as id are dropped, which leaves the products 1 and
  // 4.
  const auto products = erp::productsFromRows(json::parse(
      R"([{"id":1,"name":"Cup","default_code":false},{"id":0,"name":"x"},{"id":"3"},{"id":4,"name":"Lid","default_code":"L-1"}])"));
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].defaultCode, "");
  EXPECT_EQ(products[1].defaultCode, "L-1");
}

TEST(ErpMatching, OneProductForOneRowLinksAnythingElseIsReported) {
  // Products 2 and 3 share a code once case and outer spaces are ignored, and product 5 has none;
  // these are the two traps for rows b and e.
  const std::vector<erp::ErpProduct> products = {{1, "Cup", "C-1"},
                                                 {2, "Lid", "L-1"},
                                                 {3, "Lid old", " l-1 "},
                                                 {4, "Milk", "M-1"},
                                                 {5, "Sugar", ""}};
  const std::vector<erp::OurRow> rows = {
      {"a", "C-1", "Cup", std::nullopt},    // exact
      {"b", "L-1", "Lid", std::nullopt},    // two products carry the code
      {"c", "M-1", "Milk", 9},              // linked already
      {"d", "X-1", "Straw", std::nullopt},  // nothing
      {"e", "", "", std::nullopt},          // no key: never matches an empty reference
  };
  // Without overwrite the five rows divide into one matched (a), one ambiguous (b), one skipped
  // (c) and two unmatched (d and e).
  auto plan = erp::planMatches(rows, products, erp::MatchBy::Code, false);
  ASSERT_EQ(plan.matched.size(), 1u);
  EXPECT_EQ(plan.matched[0].product.id, 1);
  ASSERT_EQ(plan.ambiguous.size(), 1u);
  EXPECT_EQ(plan.ambiguous[0].candidates.size(), 2u);
  EXPECT_EQ(plan.skipped, 1);
  EXPECT_EQ(plan.unmatched.size(), 2u);

  // With overwrite the existing link of row c to 9 no longer protects it, so it is matched to
  // product 4 by M-1 and nothing is skipped.
  plan = erp::planMatches(rows, products, erp::MatchBy::Code, true);
  EXPECT_EQ(plan.matched.size(), 2u) << "overwrite relinks the milk";
  EXPECT_EQ(plan.skipped, 0);

  // A product a kept link already claims is not given to a second row.
  const std::vector<erp::OurRow> claimed = {{"a", "C-1", "Cup", 1},
                                            {"b", "C-1 ", "Cup 2", std::nullopt}};
  // Row a keeps its link to product 1. Row b has the same code after trimming, so it is reported
  // as ambiguous, with the shared code named, instead of being linked to the same product.
  plan = erp::planMatches(claimed, products, erp::MatchBy::Code, false);
  EXPECT_TRUE(plan.matched.empty());
  ASSERT_EQ(plan.ambiguous.size(), 1u);
  EXPECT_EQ(plan.ambiguous[0].sharedWith, std::vector<std::string>{"C-1"});
  EXPECT_EQ(erp::matchKey("  Fresh   MILK "), "fresh milk");
}

TEST(ErpMatching, AProductIdIsAWholeNumberAboveZeroOrEmpty) {
  struct Case {
    const char* text;
    bool valid;
    std::optional<int64_t> id;
  };
  // Blank input is valid and means no id, which differs from invalid input. The last case would
  // fit an int64_t and is still refused, so the accepted range is narrower than the type.
  const Case cases[] = {{"", true, std::nullopt}, {"  ", true, std::nullopt},
                        {"42", true, 42},         {" 7 ", true, 7},
                        {"0", false, {}},         {"-3", false, {}},
                        {"1.5", false, {}},       {"12a", false, {}},
                        {"1e3", false, {}},       {"9999999999999999", false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = erp::parseLinkInput(c.text);
    EXPECT_EQ(r.valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(r.id, c.id);
    }
  }
}

TEST(ErpExport, CellsTypedByPeopleCannotBecomeFormulas) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A guarded cell gets a leading apostrophe, and quotes are added only where CSV needs them: the
  // carriage return case gets both, the tab case just the apostrophe. Here even -2 is guarded,
  // unlike in the report CSV, where plain numbers stay as they are.
  const Case cases[] = {
      {"Cup", "Cup"},      {"=1+1", "'=1+1"},         {"+966", "'+966"},
      {"-2", "'-2"},       {"@SUM(A1)", "'@SUM(A1)"}, {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""}, {"a,b", "\"a,b\""},        {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"كوب", "كوب"}};
  for (const auto& c : cases) EXPECT_EQ(erp::csvCell(c.in), c.out) << c.in;
  EXPECT_EQ(erp::itemsCsvFileName("2026-04-26"), "harvella-items-for-odoo-2026-04-26.csv");
}

TEST(ErpSettings, TheFormKeepsTheKeyWhenLeftEmpty) {
  erp::ErpConnection stored;
  stored.apiKey = "secret";
  // The empty fourth value is the API key left blank, so the stored one has to survive; the
  // trailing slash of the URL is removed on the way.
  erp::ErpSettingsForm f{"https://erp.example.com/", "shop", "api@shop", "", "5", "60"};
  auto r = erp::checkErpSettingsForm(f, stored);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.connection.apiKey, "secret");
  EXPECT_EQ(r.connection.baseUrl, "https://erp.example.com");
  EXPECT_EQ(r.connection.timeoutSeconds, 60);
  // Now nothing is stored, so an empty key is an error too. With plain http, a connect timeout of
  // 0 and a timeout that is no number, all six fields must be reported at once, not just the first
  // bad one.
  f = {"http://erp", "", "", "", "0", "x"};
  r = erp::checkErpSettingsForm(f, erp::ErpConnection{});
  for (const char* field :
       {"base_url", "database", "login", "api_key", "connect_timeout", "timeout"})
    EXPECT_TRUE(r.errors.count(field)) << field;
}

TEST(FirstRun, LocalOnlyWithoutAProxyAndTheCodeComparesLoosely) {
  struct Case {
    const char* address;
    bool forwarded;
    std::vector<std::string> trusted;
    bool local;
  };
  const Case cases[] = {
      {"127.0.0.1", false, {}, true},      {"::1", false, {}, true},
      {"127.0.0.1", true, {}, false},      {"127.0.0.1", false, {"127.0.0.1"}, false},
      {"192.168.1.5", false, {}, false},   {"::ffff:127.0.0.1", false, {}, true},
      {"not an address", false, {}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(isDirectLocalRequest(c.address, c.forwarded, c.trusted), c.local) << c.address;
  const std::string code = newFirstRunCode();
  EXPECT_EQ(code.size(), 19u);
  EXPECT_NE(newFirstRunCode(), code);
  std::string loose = code;
  // The cast to unsigned char is required because tolower is undefined for negative values other
  // than EOF.
  for (auto& ch : loose) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(firstRunCodeMatches(" " + loose + " ", code));
  // Case and outer spaces are forgiven but length is not: 18 of the 19 characters do not match.
  EXPECT_FALSE(firstRunCodeMatches(code.substr(0, 18), code));
  // Two empty strings are equal yet must not match, so an unset code cannot be met by an empty
  // entry.
  EXPECT_FALSE(firstRunCodeMatches("", ""));
}

TEST(SystemReset, ThePhraseIsExactAndTheResultCardShowsEveryCount) {
  // Unlike the first-run code, nothing is forgiven here: lower case, an outer space or a doubled
  // inner space each refuse the phrase.
  EXPECT_TRUE(resetPhraseMatches("YNRHG NLCFOAJJ"));
  for (const char* typed :
       {"ynrhg nlcfoajj", "YNRHG NLCFOAJJ ", " YNRHG NLCFOAJJ", "YNRHG  NLCFOAJJ", ""})
    EXPECT_FALSE(resetPhraseMatches(typed)) << typed;
  // The view turns raw values into labels: 1200 becomes "1,200", and 12:48 UTC is shown three
  // hours later as 03:48 pm. A table with a count of 0 still gets its tile.
  ResetOutcome o;
  o.counts = {{"orders", 1200}, {"stock_ledger", 0}};
  o.totalCleared = 1200;
  o.finishedAt = "2026-04-26T12:48:00.000Z";
  const json v = resetResultView(o);
  EXPECT_EQ(v["total_label"], "1,200");
  EXPECT_EQ(v["finished_label"], "26 Apr 2026, 03:48 pm");
  EXPECT_EQ(v["tiles"][0], json({{"label", "Orders"}, {"count", "1,200"}}));
  EXPECT_EQ(v["tiles"][1]["count"], "0");
}

}  // namespace
}  // namespace harvella
