// The pure rules of signing in: growing waits after failures, how long a
// session lives, the device pass, and which passwords are refused.
#include <gtest/gtest.h>

#include "api/device_pass.h"
#include "api/password_quality.h"
#include "api/session_lifetime.h"
#include "api/sign_in_throttle.h"
#include "api/signing.h"

namespace harvella {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

// A fixed instant that the tests pass in as "now" or offset from, so no expected value depends on
// the day they run.
const TimePoint t0 = parseUtc("2026-04-01T08:00:00Z");

TEST(SignInThrottle, FreeFailuresThenDoublingWaitsUpToTheCeiling) {
  // The fifth failure brings the first wait of 2 s and each further one doubles it: 4, 8, 16, 32.
  // The tenth would give 64 s and is held at 60 s; 1000 failures check that the doubling does not
  // overflow on the way to the ceiling.
  const ThrottleRule rule{5, 2s, 60s, 24h};
  const struct {
    int failures;
    seconds wait;
  } cases[] = {{0, 0s}, {4, 0s}, {5, 2s}, {6, 4s}, {7, 8s}, {9, 32s}, {10, 60s}, {1000, 60s}};
  for (const auto& c : cases) EXPECT_EQ(waitAfter(c.failures, rule), c.wait) << c.failures;
}

TEST(SignInThrottle, TheWaitRunsFromTheLastFailureAndQuietKeysStartAfresh) {
  const ThrottleRule rule{3, 10s, 15min, 1h};
  ThrottleState s;
  // withFailure returns the new state instead of changing its argument, so the result must be
  // assigned back. All three failures fall on t0, where the wait therefore begins.
  for (int i = 0; i < 3; ++i) s = withFailure(s, rule, t0);
  EXPECT_EQ(s.failures, 3);
  EXPECT_EQ(remainingWait(s, rule, t0), 10s);
  EXPECT_EQ(remainingWait(s, rule, t0 + 2500ms), 8s);  // rounded up
  EXPECT_EQ(remainingWait(s, rule, t0 + 10s), 0s);

  s = withFailure(s, rule, t0 + 10s);  // the fourth doubles the wait
  EXPECT_EQ(remainingWait(s, rule, t0 + 10s), 20s);
  // The fourth failure came at t0 + 10 s and its 20 s run to t0 + 30 s, which leaves one second
  // here.
  EXPECT_EQ(remainingWait(s, rule, t0 + 29s), 1s);

  // An hour without failures: the count is forgotten, the next failure is the first.
  EXPECT_EQ(countedFailures(s, rule, t0 + 10s + 1h), 0);
  EXPECT_EQ(remainingWait(s, rule, t0 + 10s + 1h), 0s);
  // The state still holds four failures; they are dropped when the next one is added, so no
  // separate reset is needed.
  EXPECT_EQ(withFailure(s, rule, t0 + 10s + 1h).failures, 1);
}

TEST(SignInThrottle, MessageNamesTheWait) {
  const struct {
    seconds wait;
    const char* text;
  } cases[] = {
      {0s, "Too many sign-in attempts. Try again in 1 second."},
      {1s, "Too many sign-in attempts. Try again in 1 second."},
      {40s, "Too many sign-in attempts. Try again in 40 seconds."},
      {60s, "Too many sign-in attempts. Try again in 1 minute."},
      {61s, "Too many sign-in attempts. Try again in 2 minutes."},
      {15min, "Too many sign-in attempts. Try again in 15 minutes."},
  };
  // A wait of zero is still worded as 1 second. From 60 s on the text counts minutes and rounds
  // up, so 61 s reads as 2 minutes and nobody is told to come back too early.
  for (const auto& c : cases) EXPECT_EQ(tooManyAttemptsMessage(c.wait), c.text);
}

TEST(SignInThrottle, ClientKeyCountsAnIpv6NetworkAsOneClient) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"10.0.0.7", "10.0.0.7"},
      {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"::ffff:10.0.0.7", "10.0.0.7"},
      {"", ""},
      {"not-an-address", "not-an-address"},
  };
  // Addresses that share their first four IPv6 groups give one key, so changing the rest of the
  // address does not start a new count. An IPv4 address written in IPv6 form gets the key of the
  // plain one, and text that is no address is its own key.
  for (const auto& c : cases) EXPECT_EQ(clientKey(c.address), c.key) << c.address;
}

TEST(SessionLifetime, SlidesWithUseButNeverPastTheAbsoluteEnd) {
  const SessionLifetime l{14 * 24h, 30 * 24h};
  const struct {
    std::chrono::hours usedAfter;
    std::chrono::hours expiresAfter;  // from the opening
  } cases[] = {
      {0h, 14 * 24h},       {24h, 15 * 24h},      {15 * 24h, 29 * 24h},
      {16 * 24h, 30 * 24h}, {29 * 24h, 30 * 24h},
  };
  // The expiry is the earlier of last use plus 14 days and opening plus 30 days. Use on day 15
  // gives day 29, on day 16 both give day 30, and on day 29 the sum of 43 is cut to 30.
  for (const auto& c : cases)
    EXPECT_EQ(sessionExpiry(t0, t0 + c.usedAfter, l), t0 + c.expiresAfter) << c.usedAfter.count();
}

TEST(SessionLifetime, LiveUntilTheStoredExpiryAndTheAbsoluteEnd) {
  const SessionLifetime l{14 * 24h, 30 * 24h};
  const auto expires = t0 + 20 * 24h;
  EXPECT_TRUE(sessionLive(t0, expires, t0 + 19 * 24h, l));
  // The expiry instant itself no longer counts as live.
  EXPECT_FALSE(sessionLive(t0, expires, t0 + 20 * 24h, l));
  // A session from before the cap, still holding a far expiry, ends at the cap.
  EXPECT_TRUE(sessionLive(t0, t0 + 90 * 24h, t0 + 29 * 24h, l));
  EXPECT_FALSE(sessionLive(t0, t0 + 90 * 24h, t0 + 30 * 24h, l));
  // A shorter lifetime set later applies to sessions already open.
  EXPECT_FALSE(sessionLive(t0, expires, t0 + 8 * 24h, {1h, 7 * 24h}));
}

// --- the device pass ---------------------------------------------------------------

api::SigningKey keyOf(char c) { return api::SigningKey(std::string(32, c)); }

TEST(DevicePass, RoundTripsAndRemembersTheNewestAccountsFirst) {
  const auto key = keyOf('k');
  auto pass = api::devicePassAfterSignIn(std::nullopt, "acc-1", t0);
  EXPECT_FALSE(pass.id.empty());
  // A pass keeps five accounts. After acc-6 the list is 6, 5, 4, 3, 2 and acc-1 is gone; signing
  // in as acc-3 again moves it to the front without listing it twice.
  for (const char* a : {"acc-2", "acc-3", "acc-4", "acc-5", "acc-6", "acc-3"})
    pass = api::devicePassAfterSignIn(pass, a, t0 + 1h);
  EXPECT_EQ(pass.accounts, (std::vector<std::string>{"acc-3", "acc-6", "acc-5", "acc-4", "acc-2"}));

  const auto back = api::decodeDevicePass(api::encodeDevicePass(pass, key), key, t0 + 2h, 24h);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, pass.id);
  EXPECT_EQ(back->accounts, pass.accounts);
  EXPECT_TRUE(back->knows("acc-2"));
  EXPECT_FALSE(back->knows("acc-1"));  // the oldest fell off
  EXPECT_FALSE(back->knows(""));
}

TEST(DevicePass, RefusesForgedAlteredAndStalePasses) {
  const auto key = keyOf('k');
  const auto pass = api::devicePassAfterSignIn(std::nullopt, "acc-1", t0);
  const std::string good = api::encodeDevicePass(pass, key);
  // The untouched pass has to decode first, or the refusals below would prove nothing.
  ASSERT_TRUE(api::decodeDevicePass(good, key, t0, 24h));

  std::string altered = good;
  // The account stands in the pass as plain text. The replacement has the same length, so only the
  // content changes while the signature stays that of acc-1.
  altered.replace(altered.find("acc-1"), 5, "acc-2");
  const std::string cases[] = {
      "",
      "garbage",
      altered,
      api::encodeDevicePass(pass, keyOf('x')),  // another server's key
      good.substr(0, good.size() - 1),
      pass.id + "." + "1775030400" + ".acc-1",  // no signature
  };
  for (const auto& c : cases) EXPECT_FALSE(api::decodeDevicePass(c, key, t0, 24h)) << c;
  EXPECT_FALSE(api::decodeDevicePass(good, key, t0 + 25h, 24h));  // past its lifetime
}

TEST(Signing, APurposeSignsOnlyItsOwnKind) {
  const auto key = keyOf('k');
  // The purpose is part of what is signed, so a token made for one use cannot stand in for
  // another. Each refusal below changes exactly one thing: the purpose, the text or the key.
  const std::string mac = key.sign("csrf", "abc");
  EXPECT_TRUE(key.verify("csrf", "abc", mac));
  EXPECT_FALSE(key.verify("device", "abc", mac));
  EXPECT_FALSE(key.verify("csrf", "abd", mac));
  EXPECT_FALSE(keyOf('j').verify("csrf", "abc", mac));
}

// --- password quality ---------------------------------------------------------------

TEST(PasswordQuality, RefusesShortSimpleAndCommonPasswords) {
  const struct {
    const char* password;
    const char* old;
    bool refused;
  } cases[] = {
      {"aaaaaaaa", "", true},
      {"short1", "", true},
      {"password", "", true},
      {"12345678", "", true},
      {"abcdefgh", "", true},
      {"qwertyuiop", "", true},
      {"ana.haddad", "", true},                            // the address itself
      {"Tamarind-Kettle-42", "Tamarind-Kettle-42", true},  // the old one again
      {"Tamarind-Kettle-42", "", false},
      {"plum 7 lantern orbit", "", false},
  };
  for (const auto& c : cases) {
    // The rule also sees the old password and the email, since some refusals depend on them: the
    // same phrase is refused when it is the old password and accepted when there is none.
    const auto why = api::passwordWeakness(c.password, c.old, "ana.haddad@example.com");
    EXPECT_EQ(why.has_value(), c.refused) << c.password << ": " << why.value_or("accepted");
    if (why) {
      // Searching backwards from position 0 can match only at the start, so this is a starts-with
      // test: every refusal is worded as advice.
      EXPECT_EQ(why->rfind("Choose ", 0), 0u) << *why;
    }
  }
}

}  // namespace
}  // namespace harvella
