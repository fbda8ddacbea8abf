// The push sender over a real (SQLite) database with a recording push
// service and resolver: who gets a message, what each post carries, what
// happens to devices that are gone or failing, and where the sender refuses
// to connect.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "lib/push/base64url.h"
#include "lib/push/ece.h"
#include "services/push/sender.h"
#include "services/push/store.h"
#include "sqlite_fixture.h"

namespace harvella::push {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The browser's side of a subscription. Keeping the private key and the auth secret lets a test
// decrypt a posted message as the device would.
struct Device {
  std::string endpoint;
  P256KeyPair keys;
  std::string auth;
};

// Posts and host lookups are answered from memory: post records into posts_ and replies from
// answers_, and dns_ resolves hosts. A test saves devices, calls enqueue and then drain, and
// afterwards reads posts_ and counts.
class PushSenderTest : public testing::SqliteDbTest {
 protected:
  void SetUp() override {
    // The base class goes first because it provides db_, on which the store is built.
    SqliteDbTest::SetUp();
    store_ = std::make_unique<PushStore>(*db_);
    SenderOptions options;
    options.subject = "mailto:ops@example.com";
    options.retryDelays = {1ms, 1ms};  // three attempts in all
    // The callbacks capture this and read key_ and dns_ when they run, so a test can still change
    // these after set-up, as the one that re-points the host does.
    sender_ = std::make_unique<PushSender>(
        *store_, [this] { return key_; }, options, [this](const PushPost& p) { return post(p); },
        [this](const std::string& host) {
          return dns_.count(host) ? dns_[host] : std::vector<std::string>{};
        });
  }

  PushPostResult post(const PushPost& p) {
    // Recording comes before the answer is chosen, so failed attempts show up in posts_ as well.
    posts_.push_back(p);
    auto& queue = answers_[p.url];
    if (queue.empty()) return {201, ""};
    // Status 0 stands for a connection that got no HTTP reply.
    const int status = queue.front();
    // The last status stays in the queue and repeats: {503} fails on each attempt, while {500, 0,
    // 201} fails twice and then succeeds.
    if (queue.size() > 1) queue.pop_front();
    return {status, status ? "" : "connection refused"};
  }

  void user(const std::string& email, const std::string& role, json branches = json::array()) {
    db_->table("users").create({{"email", email},
                                {"app_role", role},
                                {"assigned_branch_ids", branches},
                                {"full_name", email}});
  }

  // Each call makes fresh keys, but the same name gives the same endpoint. The shared-tablet test
  // uses this to pass one device from one person to another.
  Device device(const std::string& email, const std::string& name) {
    Device d{"https://push.example.net/send/" + name, generateP256KeyPair(), randomBytes(16)};
    store_->saveSubscription(email, "acct-" + email,
                             {d.endpoint, base64UrlEncode(d.keys.publicKey),
                              base64UrlEncode(d.auth), "test agent", "desktop"});
    return d;
  }

  // Sorting makes the result independent of sending order. Duplicates are kept, so a second post
  // to the same device would be noticed.
  std::vector<std::string> endpointsPosted() const {
    std::vector<std::string> out;
    for (const auto& p : posts_) out.push_back(p.url);
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string header(const PushPost& p, const std::string& name) {
    for (const auto& h : p.headers)
      if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
    return "";
  }

  VapidKey key_ = generateP256KeyPair();
  std::map<std::string, std::vector<std::string>> dns_ = {{"push.example.net", {"142.250.74.10"}}};
  std::map<std::string, std::deque<int>> answers_;
  std::vector<PushPost> posts_;
  std::unique_ptr<PushStore> store_;
  // Declared last and therefore destroyed first, before the store it was given and the members its
  // callbacks read.
  std::unique_ptr<PushSender> sender_;
};

TEST_F(PushSenderTest, ReachesThePeopleAndTheRolesMembersOncePerDevice) {
  user("ana@example.com", "branch_manager", {"b1"});
  user("omar@example.com", "branch_manager", {"b2"});
  user("sara@example.com", "store_manager");
  user("root@example.com", "");  // legacy administrator flag below
  // This row has role in place of app_role, and is still reached through super_admin.
  db_->table("users").create({{"email", "old@example.com"}, {"role", "admin"}});
  const Device ana = device("ana@example.com", "ana");
  device("omar@example.com", "omar");
  const Device sara = device("sara@example.com", "sara");
  const Device driver = device("driver@example.com", "driver");
  const Device old = device("old@example.com", "old");

  // The driver's address is matched despite its capitals and trailing space, and without a row in
  // users: a saved device is enough. The branch b1 leaves out Omar, a manager of b2, but not Sara,
  // whose role is addressed and who has no branches assigned.
  sender_->enqueue({.emails = {"Driver@Example.com ", "ana@example.com"},
                    .roles = {"branch_manager", "store_manager", "super_admin"},
                    .title = "Ready for pickup · go now",
                    .body = "STO-REQ-20260426-003 is packed and waiting at Central Warehouse.",
                    .url = "/orders/42",
                    .tag = "order_ready_for_pickup-b1",
                    .priority = "urgent",
                    .category = "order",
                    .branchId = "b1"});
  sender_->drain();

  // Omar's branch is another one; ana is addressed twice but has one device.
  EXPECT_EQ(endpointsPosted(),
            (std::vector<std::string>{ana.endpoint, driver.endpoint, old.endpoint, sara.endpoint}));
  EXPECT_EQ(sender_->counts().delivered, 4);

  // Emails, roles and branchId serve to choose the recipients and are not part of what a device
  // receives.
  const json expected = {
      {"title", "Ready for pickup · go now"},
      {"body", "STO-REQ-20260426-003 is packed and waiting at Central Warehouse."},
      {"url", "/orders/42"},
      {"tag", "order_ready_for_pickup-b1"},
      {"priority", "urgent"},
      {"category", "order"}};
  for (const auto& p : posts_) {
    SCOPED_TRACE(p.url);
    const Device& d = p.url == ana.endpoint      ? ana
                      : p.url == sara.endpoint   ? sara
                      : p.url == driver.endpoint ? driver
                                                 : old;
    // Decrypting with this device's own secrets also proves that the body was encrypted for it and
    // not for another recipient.
    auto plain = decryptPushMessage(p.body, d.keys.privateKey, d.auth);
    ASSERT_TRUE(plain);
    EXPECT_EQ(json::parse(*plain), expected);
    EXPECT_EQ(header(p, "Content-Encoding"), "aes128gcm");
    EXPECT_EQ(header(p, "Urgency"), "high");
    EXPECT_EQ(header(p, "TTL"), "86400");
    EXPECT_EQ(p.address, "142.250.74.10") << "connects to the address it checked";

    const std::string auth = header(p, "Authorization");
    // The token lies between the 8 characters of "vapid t=" and the text ", k=", hence substr(8, k
    // - 8) below. The two asserts make sure that both marks are there before the cut.
    const size_t k = auth.find(", k=");
    ASSERT_EQ(auth.rfind("vapid t=", 0), 0u);
    ASSERT_NE(k, std::string::npos);
    auto claims = verifyVapidToken(auth.substr(8, k - 8), key_.publicKey);
    ASSERT_TRUE(claims);
    // The audience is the origin of the push service, without the path that identifies the device.
    EXPECT_EQ((*claims)["aud"], "https://push.example.net");
    EXPECT_EQ((*claims)["sub"], "mailto:ops@example.com");
  }
}

TEST_F(PushSenderTest, GoneDevicesAreRemovedAndFailuresTriedAgainABoundedNumberOfTimes) {
  const Device gone = device("a@example.com", "gone");
  const Device flaky = device("a@example.com", "flaky");
  const Device down = device("a@example.com", "down");
  const Device refused = device("a@example.com", "refused");
  // 410 means the subscription is gone, so one attempt is made and the device is deleted. 500, 503
  // and a failed connection are tried again, up to three attempts. 400 is final, but the device
  // stays saved.
  answers_[gone.endpoint] = {410};
  answers_[flaky.endpoint] = {500, 0, 201};
  answers_[down.endpoint] = {503};
  answers_[refused.endpoint] = {400};

  sender_->enqueue({.emails = {"a@example.com"}, .title = "Delivery confirmed"});
  sender_->drain();

  std::map<std::string, int> attempts;
  for (const auto& p : posts_) ++attempts[p.url];
  EXPECT_EQ(attempts[gone.endpoint], 1);
  EXPECT_EQ(attempts[flaky.endpoint], 3);
  EXPECT_EQ(attempts[down.endpoint], 3) << "gives up after the last retry";
  EXPECT_EQ(attempts[refused.endpoint], 1) << "a final refusal is not tried again";
  const auto counts = sender_->counts();
  EXPECT_EQ(counts.delivered, 1);
  EXPECT_EQ(counts.removed, 1);
  // These are down and refused. The flaky device does not count as failed, since its third attempt
  // got through.
  EXPECT_EQ(counts.failed, 2);

  std::set<std::string> left;
  for (const auto& s : store_->subscriptionsOf({"a@example.com"})) left.insert(s.endpoint);
  EXPECT_EQ(left, (std::set<std::string>{flaky.endpoint, down.endpoint, refused.endpoint}));
}

TEST_F(PushSenderTest, AnEndpointNowPointingInsideIsNotContacted) {
  device("a@example.com", "moved");
  dns_["push.example.net"] = {"10.0.0.5"};  // the name was re-pointed after saving
  sender_->enqueue({.emails = {"a@example.com"}, .title = "x"});
  sender_->drain();
  EXPECT_TRUE(posts_.empty());
  EXPECT_EQ(sender_->counts().failed, 1);
}

TEST_F(PushSenderTest, AQueueBeyondItsBoundDropsInsteadOfGrowing) {
  SenderOptions small;
  small.maxPending = 2;
  // A second sender over the same store, recording into the same posts_; the fixture's own sender_
  // stays idle in this test.
  PushSender bounded(
      *store_, [this] { return key_; }, small, [this](const PushPost& p) { return post(p); },
      [this](const std::string& host) { return dns_[host]; });
  device("a@example.com", "one");
  // The surplus messages are dropped without an exception. The exact count of 2 holds as long as
  // nothing leaves the queue before drain.
  for (int i = 0; i < 5; ++i) bounded.enqueue({.emails = {"a@example.com"}, .title = "x"});
  bounded.drain();
  EXPECT_EQ(posts_.size(), 2u);
}

// --- the store ------------------------------------------------------------------------

TEST_F(PushSenderTest, AnEndpointBelongsToWhoeverSavedItLast) {
  // Both calls save the same endpoint for different people. The second save takes the row over, so
  // messages for Ana no longer go to a tablet now used by Omar.
  const Device shared = device("ana@example.com", "shared-tablet");
  device("omar@example.com", "shared-tablet");
  EXPECT_TRUE(store_->subscriptionsOf({"ana@example.com"}).empty());
  // The lookup ignores the case of the address.
  auto omar = store_->subscriptionsOf({"OMAR@example.com"});
  ASSERT_EQ(omar.size(), 1u);
  EXPECT_EQ(omar[0].endpoint, shared.endpoint);
  EXPECT_EQ(db_->table("push_subscriptions").list().size(), 1u);
}

TEST_F(PushSenderTest, APersonKeepsTheirNewestDevices) {
  // Saves three more than the limit, so the oldest drop out, device-0 among them. device-12 exists
  // only if the limit is at least 10; lowering the constant means changing that name too.
  for (size_t i = 0; i < kMaxSubscriptionsPerPerson + 3; ++i)
    device("ana@example.com", "device-" + std::to_string(i));
  auto kept = store_->subscriptionsOf({"ana@example.com"});
  EXPECT_EQ(kept.size(), kMaxSubscriptionsPerPerson);
  std::set<std::string> endpoints;
  for (const auto& s : kept) endpoints.insert(s.endpoint);
  EXPECT_FALSE(endpoints.count("https://push.example.net/send/device-0"));
  EXPECT_TRUE(endpoints.count("https://push.example.net/send/device-12"));
}

TEST_F(PushSenderTest, TheKeyPairIsMadeOnceAndSharedByEveryServer) {
  const VapidKey first = store_->vapidKey("");
  // A second store on the same database returns the same private key, so the pair is kept in the
  // database and not in the object.
  PushStore another(*db_);
  EXPECT_EQ(another.vapidKey("").privateKey, first.privateKey);
  EXPECT_EQ(first.publicKey, p256PublicKeyOf(first.privateKey));

  // A configured private key is enough: its public half is computed from it, and the pair is used
  // in place of the stored one.
  const VapidKey configured = generateP256KeyPair();
  EXPECT_EQ(store_->vapidKey(base64UrlEncode(configured.privateKey)).publicKey,
            configured.publicKey);
  EXPECT_THROW(store_->vapidKey("too-short"), CryptoError);
}

}  // namespace
}  // namespace harvella::push
