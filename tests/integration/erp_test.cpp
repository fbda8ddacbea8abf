// The ERP console's server code against a small ERP of our own on loopback
// (tests/erp/loopback_erp.py: the JSON-RPC external API over HTTPS with a
// certificate made for the run, trusted as the configured extra authority,
// and 127.0.0.1 allowlisted as the configuration would allow a company
// network host).
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "services/erp_settings_store.h"
#include "workflow/erp_console.h"

namespace harvella::testing {
namespace {

namespace fs = std::filesystem;
using erp::ErpConnection;

// Built from the path the compiler recorded for this source file: up from integration to tests,
// then into erp. The source tree must therefore still be in place when the tests run.
const fs::path kScript = fs::path(__FILE__).parent_path().parent_path() / "erp" / "loopback_erp.py";

// The ERP process: started with a fresh certificate and the products given.
class LoopbackErp {
 public:
  // Returns only once the child has printed its port, so url() is usable as soon as the object
  // exists. The certificate, key and product list are written before the fork because their paths
  // go to the child as arguments.
  LoopbackErp(const fs::path& dir, const Json& products) : dir_(dir) {
    cert_ = dir / "erp-cert.pem";
    const fs::path key = dir / "erp-key.pem";
    // The subject alternative name is an IP entry because url() connects by address, and TLS
    // clients check an address against IP entries rather than DNS names. -nodes leaves the key
    // without a passphrase, so nothing has to prompt for one.
    const std::string openssl =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert_.string() + " >/dev/null 2>&1";
    if (std::system(openssl.c_str()) != 0) throw std::runtime_error("openssl failed");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child can read it.
    std::ofstream(dir / "products.json") << products.dump();
    log_ = dir / "requests.log";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    // In the child, standard output becomes the pipe. If execl fails, _exit ends the process
    // without running the exit handlers copied from the test program.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      // These strings own the characters that execl is given as raw pointers, so they have to stay
      // alive up to that call.
      const std::string c = cert_.string(), k = key.string(), p = (dir / "products.json").string(),
                        l = log_.string(), s = kScript.string();
      ::execl("/usr/bin/python3", "python3", s.c_str(), "--cert", c.c_str(), "--key", k.c_str(),
              "--products", p.c_str(), "--log", l.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end by now. Otherwise a child that died early would leave
    // fgets waiting forever instead of seeing end of file.
    FILE* f = ::fdopen(out[0], "r");
    char line[32] = {};
    if (!f || !std::fgets(line, sizeof line, f)) throw std::runtime_error("the ERP did not start");
    std::fclose(f);
    // The first line of output is taken as the port number.
    port_ = std::atoi(line);
  }
  ~LoopbackErp() {
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    // Waiting afterwards reaps the child.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The path becomes part of the saved base URL. That is how cases pick a behaviour such as /slow
  // or /redirect.
  std::string url(const std::string& path = "") const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  const fs::path& cert() const { return cert_; }
  // How many requests reached the ERP.
  int requests() const {
    // The log is read from the start on each call, one line per request. A log that does not exist
    // yet gives 0.
    std::ifstream in(log_);
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }

 private:
  fs::path dir_, cert_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// 600 products that match nothing, then the ones the cases name: the
// matcher must read past the first page to find them.
Json products() {
  // Gives 606 products: 600 fillers and the six below.
  Json out = Json::array();
  for (int i = 1; i <= 600; ++i)
    out.push_back({{"id", i},
                   {"name", "Filler " + std::to_string(i)},
                   {"default_code", "FILL-" + std::to_string(i)}});
  out.push_back({{"id", 1001}, {"name", "Paper Cup 8oz"}, {"default_code", "ST-0001"}});
  out.push_back({{"id", 1002}, {"name", "Cup Lid"}, {"default_code", "ST-0002"}});
  // Differs from product 1002's code only by case and a leading space, so an item coded ST-0002
  // has two candidates.
  out.push_back({{"id", 1003}, {"name", "Cup Lid (old)"}, {"default_code", " st-0002"}});
  out.push_back({{"id", 1004}, {"name", "Fresh Milk"}, {"default_code", "ST-0003"}});
  out.push_back({{"id", 1005}, {"name", "Latte"}, {"default_code", "LATTE"}});
  // Odoo sends false, not null or an empty string, for a text field that is not set. The matcher
  // has to cope with a code that is not a string.
  out.push_back({{"id", 1006}, {"name", "Sugar Sticks"}, {"default_code", false}});
  return out;
}

const Json kAdmin = {{"id", "u1"}, {"email", "admin@shop.test"}, {"app_role", "admin"}};
const Json kBranchUser = {{"id", "u2"}, {"email", "b@shop.test"}, {"app_role", "branch_manager"}};

class ErpConsoleTest : public EngineTest {
 protected:
  // When the base fixture is not ready, this stops early and erp_ stays null. Otherwise each test
  // gets its own ERP process, so request counts start at zero.
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    erp_ = std::make_unique<LoopbackErp>(dir_.path(), products());
    server_.caFile = erp_->cert().string();
    server_.allowedHosts = {"127.0.0.1"};
    configure(erp_->url());
  }

  // The connection goes into the database, where the code under test looks it up. A case calls
  // this again to change the URL, key or time-out before its next request.
  void configure(const std::string& url, const std::string& key = "good-key", int timeout = 10) {
    ErpConnection c;
    c.baseUrl = url;
    c.database = "shop";
    c.login = "api@shop.test";
    c.apiKey = key;
    c.connectTimeoutSeconds = 2;
    c.timeoutSeconds = timeout;
    erp::saveErpConnection(db(), c);
  }
  // Made anew for each call, so a change to server_ just before it takes effect.
  erp::ErpEnv env() { return {db(), server_}; }

  std::string addItem(const std::string& code, const std::string& name, Json link = nullptr) {
    return db().table("items").create(
        {{"item_code", code}, {"name_en", name}, {"odoo_product_id", link}})["id"];
  }
  // The id must exist, since the result of get is dereferenced unchecked. A missing field and a
  // stored null both come back as null.
  Json linkOf(const std::string& id) {
    return db().table("items").get(id)->value("odoo_product_id", Json());
  }

  // Declared before erp_ and so destroyed after it: the process is stopped before the directory
  // with its files goes.
  TempDir dir_;
  std::unique_ptr<LoopbackErp> erp_;
  erp::ErpServerSettings server_;
};

TEST_P(ErpConsoleTest, ConnectionTestSaysOnlyOurOwnResult) {
  // The whole object is compared, so an extra field in the result fails the test too.
  const Json r = erp::odooTestConnection(env(), kAdmin);
  EXPECT_EQ(r,
            Json({{"ok", true}, {"server_version", "17.0"}, {"user_id", 2}, {"database", "shop"}}));
  EXPECT_EQ(r.dump().find("good-key"), std::string::npos);
}

TEST_P(ErpConsoleTest, ConnectionFailuresAreResultsWithTheirReason) {
  // allowed replaces the host allowlist for the case. reachesErp says whether the request log
  // should grow, which separates a refusal made before connecting from a failure reported after
  // it.
  struct Case {
    const char* name;
    std::string url;
    std::string key;
    int timeout;
    std::vector<std::string> allowed;
    const char* error;  // a part of the message
    bool timedOut;
    bool reachesErp;
  };
  const std::vector<Case> cases = {
      {"wrong key",
       erp_->url(),
       "bad-key",
       10,
       {"127.0.0.1"},
       "refused the login or API key",
       false,
       true},
      {"slower than the time-out",
       erp_->url("/slow"),
       "good-key",
       1,
       {"127.0.0.1"},
       "did not answer within 1 s",
       true,
       true},
      {"a redirect is not followed",
       erp_->url("/redirect"),
       "good-key",
       10,
       {"127.0.0.1"},
       "redirect (HTTP 302)",
       false,
       true},
      {"an answer too large",
       erp_->url("/huge"),
       "good-key",
       10,
       {"127.0.0.1"},
       "larger than this server accepts",
       false,
       true},
      {"a private address",
       "https://10.20.30.40",
       "good-key",
       10,
       {"127.0.0.1"},
       "private, loopback or link-local",
       false,
       false},
      {"loopback without the allowlist",
       erp_->url(),
       "good-key",
       10,
       {},
       "private, loopback",
       false,
       false},
      {"plain http",
       "http://127.0.0.1:9",
       "good-key",
       10,
       {"127.0.0.1"},
       "must start with https",
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.url, c.key, c.timeout);
    server_.allowedHosts = c.allowed;
    // The log keeps growing across the cases, so only the difference from this count belongs to
    // the current one.
    const int before = erp_->requests();
    const Json r = erp::odooTestConnection(env(), kAdmin);
    // The default is the failing value: a result without "ok" does not pass as a reported failure.
    EXPECT_EQ(r.value("ok", true), false);
    EXPECT_THAT(r.value("error", ""), ::testing::HasSubstr(c.error));
    EXPECT_EQ(r.value("timed_out", false), c.timedOut);
    EXPECT_EQ(erp_->requests() > before, c.reachesErp);
  }
}

TEST_P(ErpConsoleTest, AReadIsRetriedAfterALostConnection) {
  // Success here depends on the client trying again after the connection is dropped.
  configure(erp_->url("/flaky"));
  const Json r = erp::odooTestConnection(env(), kAdmin);
  EXPECT_EQ(r.value("ok", false), true) << r.dump();
}

TEST_P(ErpConsoleTest, OnlyAdministratorsReachTheErp) {
  EXPECT_THROW(erp::odooTestConnection(env(), kBranchUser), ForbiddenError);
  EXPECT_THROW(erp::odooMatchProducts(env(), kBranchUser, erp::MatchBy::Code, false, true),
               ForbiddenError);
  EXPECT_THROW(erp::exportItemsForOdoo(env(), kBranchUser), ForbiddenError);
  // No request at all shows that the role is checked before the ERP is contacted.
  EXPECT_EQ(erp_->requests(), 0);
}

// The four items cover one match, two candidates, an existing link and no product. The last two
// arguments of the matcher are preview and overwrite.
TEST_P(ErpConsoleTest, ItemMatcherLinksExactOnesReportsAmbiguityAndKeepsLinks) {
  const auto cup = addItem("ST-0001", "Paper cup");
  const auto lid = addItem("ST-0002", "Lid");
  const auto milk = addItem("ST-0003", "Milk", 99);
  const auto none = addItem("ST-0004", "Straws");

  const Json preview = erp::odooMatchProducts(env(), kAdmin, erp::MatchBy::Code, true, false);
  EXPECT_EQ(preview["total_odoo_products"], 606);
  // Only the cup counts. Milk has a product with its code, but it is already linked and overwrite
  // is off, so it appears in none of the three counts.
  EXPECT_EQ(preview["matched_count"], 1);
  EXPECT_EQ(preview["matched"][0]["odoo_product_id"], 1001);
  EXPECT_EQ(preview["ambiguous_count"], 1);
  EXPECT_EQ(preview["ambiguous"][0]["item_code"], "ST-0002");
  EXPECT_EQ(preview["ambiguous"][0]["candidates"].size(), 2u);
  EXPECT_EQ(preview["unmatched_count"], 1);
  EXPECT_EQ(preview["updated_count"], 0);
  EXPECT_EQ(linkOf(cup), Json()) << "a preview writes nothing";

  const Json applied = erp::odooMatchProducts(env(), kAdmin, erp::MatchBy::Code, false, false);
  EXPECT_EQ(applied["updated_count"], 1);
  EXPECT_EQ(linkOf(cup), 1001);
  EXPECT_EQ(linkOf(lid), Json()) << "never guessed";
  EXPECT_EQ(linkOf(milk), 99) << "overwrite off keeps the link";
  EXPECT_EQ(linkOf(none), Json());

  const Json overwritten = erp::odooMatchProducts(env(), kAdmin, erp::MatchBy::Code, false, true);
  // The cup, matched to 1001 again, and the milk, whose link moves from 99 to 1004.
  EXPECT_EQ(overwritten["updated_count"], 2);
  EXPECT_EQ(linkOf(milk), 1004);
}

// Both names equal product 1005's once case and outer spaces are ignored. The count of 2 is of
// items, not products, and neither item gets the link.
TEST_P(ErpConsoleTest, OneErpProductClaimedBySeveralItemsIsAmbiguous) {
  const auto a = addItem("CK-0001", "Latte");
  const auto b = addItem("CK-0002", "latte ");
  const Json r = erp::odooMatchProducts(env(), kAdmin, erp::MatchBy::Name, false, false);
  EXPECT_EQ(r["matched_count"], 0);
  EXPECT_EQ(r["ambiguous_count"], 2);
  EXPECT_EQ(linkOf(a), Json());
  EXPECT_EQ(linkOf(b), Json());
}

TEST_P(ErpConsoleTest, SkuMatcherStoresTheReferenceAndSkipsMappedOnes) {
  auto skus = db().table("sales_sku");
  const std::string latte = skus.create({{"sales_sku_code", "LATTE"}, {"name_en", "Latte"}})["id"];
  const std::string cup = skus.create(
      {{"sales_sku_code", "ST-0001"}, {"name_en", "Cup"}, {"odoo_product_id", 7}})["id"];
  // Inactive, so it is left out of total_skus.
  skus.create({{"sales_sku_code", "OLD"}, {"name_en", "Old"}, {"active", false}});
  const Json r = erp::odooMatchSalesSkus(env(), kAdmin, false, false);
  EXPECT_EQ(r["total_skus"], 2) << "active SKUs only";
  EXPECT_EQ(r["matched_count"], 1);
  EXPECT_EQ(r["skipped_count"], 1);
  EXPECT_EQ(r["updated_count"], 1);
  const Json stored = *skus.get(latte);
  EXPECT_EQ(stored["odoo_product_id"], 1005);
  EXPECT_EQ(stored["odoo_default_code"], "LATTE");
  // Its code matches product 1001, yet the existing link to 7 stays because overwrite is off.
  EXPECT_EQ(skus.get(cup)->value("odoo_product_id", 0), 7);
}

TEST_P(ErpConsoleTest, ExportGuardsCellsTypedByPeople) {
  addItem("ST-0009", "=HYPERLINK(\"http://x\")");
  const std::string csv = erp::exportItemsForOdoo(env(), kAdmin);
  // A spreadsheet would run a cell that starts with "=" as a formula, so an apostrophe goes in
  // front. CSV quoting follows: =A("b") becomes "'=A(""b"")".
  EXPECT_THAT(csv, ::testing::HasSubstr("ST-0009,\"'=HYPERLINK(\"\"http://x\"\")\""));
}

HARVELLA_BOTH_ENGINES(ErpConsoleTest);

}  // namespace
}  // namespace harvella::testing
