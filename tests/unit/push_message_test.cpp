// What a device receives for a push request, and how a posted subscription
// is read.
#include <gtest/gtest.h>

#include "lib/push/base64url.h"
#include "lib/push/crypto.h"
#include "lib/push/message.h"
#include "lib/push/subscription.h"

namespace harvella::push {
namespace {

using nlohmann::json;

// Covers what goes out to a device and what comes in from it. Notification rows are merged into
// one request, the request becomes a JSON message, and that message is cut to a byte limit before
// encryption; in the other direction a posted subscription is read and its keys are checked. Bad
// links and missing fields fall back to defaults so the notification still goes out, whereas
// unusable keys refuse the whole subscription.
TEST(PushMessage, LinksOnlyToPathsOfThisApplication) {
  struct Case {
    std::string url;
    std::string path;
  };
  // A link needs one leading slash that isn't followed by another slash or a backslash, since
  // browsers read "//host" and "/\host" as another site. Line breaks and the 1101-character path
  // are refused too, and each refusal becomes "/".
  const Case cases[] = {
      {"/orders/42", "/orders/42"},
      {"/transfers?status=open", "/transfers?status=open"},
      {"/", "/"},
      {"", "/"},
      {"orders/42", "/"},
      {"//evil.example/x", "/"},
      {"/\\evil.example/x", "/"},
      {"https://evil.example/orders/1", "/"},
      {"javascript:alert(1)", "/"},
      {"/orders/1\nSet-Cookie: x", "/"},
      {"/" + std::string(1100, 'a'), "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(localPathOr(c.url), c.path);
  }
}

TEST(PushMessage, CarriesTheFieldsWithDefaults) {
  PushRequest r;
  r.title = "Order awaiting Area Manager review";
  r.body = "Olaya submitted STO-REQ-20260426-003";
  r.url = "/orders/7";
  r.tag = "order_pending_area_manager-b1";
  r.priority = "high";
  r.category = "order";
  // Compares the whole object, so an extra field, such as the recipients, would fail as well.
  EXPECT_EQ(pushMessage(r), (json{{"title", r.title},
                                  {"body", r.body},
                                  {"url", "/orders/7"},
                                  {"tag", r.tag},
                                  {"priority", "high"},
                                  {"category", "order"}}));
  // Without a title or tag the device's defaults apply; priority and category have the
  // notification defaults.
  EXPECT_EQ(pushMessage(PushRequest{}),
            (json{{"body", ""}, {"url", "/"}, {"priority", "normal"}, {"category", "system"}}));
}

TEST(PushMessage, OneEventsNotificationRowsMakeOnePush) {
  const json common = {{"title", "Order awaiting Area Manager review"},
                       {"message", "Olaya submitted STO-REQ-20260426-003"},
                       {"category", "order"},
                       {"event_type", "order_pending_area_manager"},
                       {"priority", "high"},
                       {"link", "/orders/7"},
                       {"branch_id", "b1"},
                       {"read", false}};
  // Rows come in two shapes: an email without a role key, or a role with an empty email.
  auto row = [&](const char* email, const char* role) {
    json r = common;
    r["recipient_email"] = email;
    if (role) r["recipient_role"] = role;
    return r;
  };
  // Six rows give two emails and three roles: the repeated address counts once, blank emails are
  // skipped, and the order of first appearance is kept.
  const PushRequest r =
      pushRequestForNotification({row("am@example.com", nullptr), row("ana@example.com", nullptr),
                                  row("am@example.com", nullptr), row("", "store_manager"),
                                  row("", "admin"), row("", "super_admin")});
  EXPECT_EQ(r.emails, (std::vector<std::string>{"am@example.com", "ana@example.com"}));
  EXPECT_EQ(r.roles, (std::vector<std::string>{"store_manager", "admin", "super_admin"}));
  // Event type, "-" and branch id. Two events of one type in the same branch therefore share a
  // tag.
  EXPECT_EQ(r.tag, "order_pending_area_manager-b1");
  EXPECT_EQ(r.branchId, "b1");
  EXPECT_EQ(pushMessage(r), (json{{"title", "Order awaiting Area Manager review"},
                                  {"body", "Olaya submitted STO-REQ-20260426-003"},
                                  {"url", "/orders/7"},
                                  {"tag", "order_pending_area_manager-b1"},
                                  {"priority", "high"},
                                  {"category", "order"}}));

  // No branch: the tag ends in "x"; no event type: no tag; no link: "/".
  json bare = {
      {"title", "Low stock alert"}, {"event_type", "stock_alert"}, {"recipient_role", "admin"}};
  EXPECT_EQ(pushRequestForNotification({bare}).tag, "stock_alert-x");
  bare.erase("event_type");
  EXPECT_EQ(pushRequestForNotification({bare}).tag, "");
  EXPECT_EQ(pushRequestForNotification({bare}).url, "/");
}

TEST(PushMessage, ALongMessageIsShortenedToFitOneRecord) {
  PushRequest r;
  r.title = "Items unavailable";
  r.url = "/orders/7";
  std::string arabic;
  // 4000 bytes in all, four times the limit used below. With two-byte letters a cut at a careless
  // byte offset would split one, and json::parse would throw on the broken UTF-8.
  for (int i = 0; i < 2000; ++i) arabic += "ب";  // two bytes each
  r.body = arabic;
  const std::string text = pushMessageText(r, 1000);
  // The limit is for the whole JSON text in bytes, not for the body or its letters.
  EXPECT_LE(text.size(), 1000u);
  const json parsed = json::parse(text);  // still JSON, no split character
  EXPECT_EQ(parsed["title"], "Items unavailable");
  EXPECT_EQ(parsed["url"], "/orders/7");
  const std::string body = parsed["body"];
  // The JSON around the body takes 97 bytes here, so up to 903 remain for it; 800 leaves some
  // slack.
  EXPECT_GT(body.size(), 800u) << "shortened, not emptied";
  // The ellipsis is three bytes in UTF-8, hence the 3.
  EXPECT_EQ(body.substr(body.size() - 3), "…");
  EXPECT_EQ(pushMessageText(PushRequest{.title = "t", .body = "short"}, 1000),
            pushMessage(PushRequest{.title = "t", .body = "short"}).dump());
}

TEST(PushSubscriptionInput, RefusesKeysThatCannotEncrypt) {
  const P256KeyPair device = generateP256KeyPair();
  const json good = {{"endpoint", "https://push.example.net/x"},
                     {"p256dh", base64UrlEncode(device.publicKey)},
                     {"auth", base64UrlEncode(randomBytes(16))},
                     {"user_agent", "Mozilla/5.0 (Linux; Android 14)"},
                     {"platform", "android"}};
  // The untouched payload must pass first; otherwise the refusals below could have some other
  // cause.
  auto read = readSubscription(good);
  ASSERT_TRUE(read.subscription) << read.problem;
  EXPECT_EQ(read.subscription->platform, "android");

  struct Case {
    const char* what;
    json patch;
  };
  std::string offCurve = device.publicKey;
  // Index 40 lies inside Y (bytes 33 to 64), so length and prefix still look right.
  offCurve[40] = static_cast<char>(offCurve[40] ^ 1);
  const Case bad[] = {
      {"no endpoint", {{"endpoint", nullptr}}},
      {"endpoint not text", {{"endpoint", 42}}},
      {"no keys", {{"p256dh", ""}}},
      {"key off the curve", {{"p256dh", base64UrlEncode(offCurve)}}},
      {"key not Base64", {{"p256dh", "not base64!"}}},
      {"short secret", {{"auth", base64UrlEncode(randomBytes(8))}}},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row keeps one patch from leaking into the next.
    json payload = good;
    payload.update(c.patch);
    auto r = readSubscription(payload);
    EXPECT_FALSE(r.subscription);
    EXPECT_FALSE(r.problem.empty());
  }
  // JSON of the wrong shape is answered with a refusal, not an exception.
  EXPECT_FALSE(readSubscription(json::array()).subscription);

  // Platform and user agent play no part in encryption, so odd values are adjusted rather than
  // refused: an unknown platform becomes "other", and 602 bytes of agent text are cut to 512.
  json odd = good;
  odd["platform"] = "toaster";
  odd["user_agent"] = std::string(600, 'a') + "ب";
  auto r = readSubscription(odd);
  ASSERT_TRUE(r.subscription);
  EXPECT_EQ(r.subscription->platform, "other");
  EXPECT_EQ(r.subscription->userAgent.size(), 512u);
}

}  // namespace
}  // namespace harvella::push
