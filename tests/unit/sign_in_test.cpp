/*
 * Tests three helpers around the sign-in form: the mapping from an error message to the text
 * shown, the check on the address to go to after signing in, and URL encoding. Each is called with
 * plain strings, without a server or session.
 */
#include <gtest/gtest.h>

#include "lib/auth/sign_in_messages.h"
#include "server/web_session.h"

namespace harvella {
namespace {

// Matching ignores case and finds a phrase inside a longer message. The throttle's own text passes
// through unchanged, and an empty message gets a general one.
TEST(SignInMessages, MapsByFirstMatchingRule) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Invalid login credentials", "Wrong email or password."},
      {"AUTH: INVALID LOGIN CREDENTIALS", "Wrong email or password."},
      {"Email not confirmed", "Confirm your email first (check your inbox)."},
      {"[auth.signInWithPassword] timed out after 15s — refresh the list to confirm whether it "
       "went through",
       "Server took too long. Check your connection and try again."},
      {"Network request failed", "Network error — check your internet connection."},
      {"Failed to fetch", "Network error — check your internet connection."},
      {"Too many sign-in attempts. Try again in a few minutes.",
       "Too many sign-in attempts. Try again in a few minutes."},
      {"", "Sign-in failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(signInErrorMessage(c.message), c.shown) << c.message;
}

TEST(SignInNext, FollowsOnlyOwnOrigin) {
  const std::string own = "https://ops.example.com";
  const struct {
    const char* next;
    const char* target;
  } cases[] = {
      {"", "/"},
      {"/master/items", "/master/items"},
      {"/orders/42?tab=lines", "/orders/42?tab=lines"},
      {"//evil.example", "/"},
      {"/\\evil.example", "/"},
      {"https://evil.example/master/items", "/"},
      {"https://ops.example.com/stock", "/stock"},
      {"https://ops.example.com", "/"},
      {"https://ops.example.com//evil.example", "/"},
      {"https://ops.example.com.evil.example/x", "/"},
      {"javascript:alert(1)", "/"},
      {"/x\r\nSet-Cookie: a=b", "/"},
      {"master/items", "/"},
  };
  // A full address on the own origin is cut to its path, and that path must pass as well: what
  // remains of the one with a double slash would lead to another host, so it becomes "/".
  for (const auto& c : cases) EXPECT_EQ(web::safeNext(c.next, own), c.target) << c.next;
}

TEST(SignInNext, UrlEncodingRoundTrips) {
  const std::string raw = "/orders/a b?x=1&y=ü/";
  EXPECT_EQ(web::urlDecode(web::urlEncode(raw)), raw);
  // A slash is encoded too, and a space becomes %20 rather than a plus sign.
  EXPECT_EQ(web::urlEncode("/a b"), "%2Fa%20b");
}

}  // namespace
}  // namespace harvella
