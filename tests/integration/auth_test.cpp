// Sign-in, sessions, the signed-in profile, one-time links and rate limits
// on both engines.
#include "api/auth.h"

#include <gmock/gmock.h>

#include <regex>

#include "api/mail.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

using api::AuthError;

constexpr const char* kPassword = "correct horse 1";

class AuthTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    mailer_ = std::make_unique<api::Mailer>(db(), api::MailSettings{});
    startAuth({});
  }

  void startAuth(api::AuthSettings s) {
    s.fastHashing = true;
    s.baseUrl = "http://shop.test";
    auth_ = std::make_unique<api::Auth>(db(), *mailer_, s);
  }
  api::Auth& auth() { return *auth_; }

  api::Account anAccount(const std::string& email = "ana@example.com") {
    return auth().signUp(email, kPassword, "Ana Haddad", "Ana");
  }

  // The failure of fn as (status, message, reason).
  static std::tuple<int, std::string, std::string> failure(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const AuthError& e) {
      return {e.status(), e.what(), e.reason()};
    }
    return {0, "no error", ""};
  }

  // The token of the newest sign-in link mailed to `email`.
  std::string mailedLinkToken(const std::string& email) {
    for (const auto& m : mailer_->recent()) {
      if (m["to"] != email) continue;
      std::smatch match;
      const std::string body = m["body"];
      if (std::regex_search(body, match, std::regex("/auth/link\\?token=([A-Za-z0-9_-]+)")))
        return match[1];
    }
    return "";
  }

  TestClock clock_;
  std::unique_ptr<api::Mailer> mailer_;
  std::unique_ptr<api::Auth> auth_;
};

TEST_P(AuthTest, SignInOpensASessionAndMeReturnsTheProfile) {
  const auto account = anAccount();
  const auto s = auth().signInWithPassword("  Ana@Example.COM ", kPassword, "10.0.0.1");
  EXPECT_FALSE(s.accessToken.empty());
  EXPECT_EQ(s.account.id, account.id);
  EXPECT_EQ(s.account.email, "ana@example.com");
  ASSERT_TRUE(auth().accountForToken(s.accessToken));
  EXPECT_EQ(auth().accountForToken(s.accessToken)->id, account.id);

  const Json me = auth().me(s.accessToken);
  EXPECT_EQ(me["id"], account.id);
  EXPECT_EQ(me["email"], "ana@example.com");
  EXPECT_EQ(me["full_name"], "Ana Haddad");
  EXPECT_EQ(me["display_name"], "Ana");
  EXPECT_EQ(me["created_date"], me["created_at"]);
  EXPECT_EQ(me["updated_date"], me["updated_at"]);
  // The row's own values win over the account's.
  db().table("users").update(account.id, {{"email", "ana.h@example.com"}});
  EXPECT_EQ(auth().me(s.accessToken)["email"], "ana.h@example.com");
}

TEST_P(AuthTest, WrongPasswordAndUnknownAddressFailAlike) {
  anAccount();
  struct Case {
    const char* email;
    const char* password;
  };
  const Case cases[] = {
      {"ana@example.com", "wrong password"},
      {"ana@example.com", ""},
      {"nobody@example.com", kPassword},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    EXPECT_EQ(failure([&] { auth().signInWithPassword(c.email, c.password); }),
              std::make_tuple(400, std::string("Invalid login credentials"),
                              std::string("invalid_credentials")));
  }
}

TEST_P(AuthTest, SignUpRefusals) {
  anAccount();
  EXPECT_EQ(std::get<0>(failure([&] { anAccount("ANA@example.com "); })), 422);
  EXPECT_EQ(std::get<0>(failure([&] { auth().signUp("x@example.com", "short", "", ""); })), 422);
  EXPECT_EQ(std::get<0>(failure([&] { auth().signUp("not-an-address", kPassword, "", ""); })), 400);
}

TEST_P(AuthTest, SessionsExpireWhenIdleAndSlideWhenUsed) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  anAccount();
  const auto used = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  const auto idle = auth().signInWithPassword("ana@example.com", kPassword).accessToken;

  clock_.at(t0 + std::chrono::days(13));
  EXPECT_TRUE(auth().accountForToken(used));  // pushes its expiry to day 27

  clock_.at(t0 + std::chrono::days(14) + std::chrono::minutes(1));
  EXPECT_FALSE(auth().accountForToken(idle));
  EXPECT_EQ(failure([&] { auth().me(idle); }),
            std::make_tuple(401, std::string("Not authenticated"), std::string()));
  EXPECT_EQ(std::get<0>(failure([&] { auth().refresh(idle); })), 401);

  clock_.at(t0 + std::chrono::days(26));
  EXPECT_TRUE(auth().accountForToken(used));
  clock_.at(t0 + std::chrono::days(26 + 14) + std::chrono::minutes(1));
  EXPECT_FALSE(auth().accountForToken(used));
}

TEST_P(AuthTest, SignOutRevokesOnlyThatSession) {
  anAccount();
  const auto a = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  const auto b = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  auth().signOut(a);
  EXPECT_FALSE(auth().accountForToken(a));
  EXPECT_EQ(std::get<0>(failure([&] { auth().me(a); })), 401);
  EXPECT_EQ(std::get<0>(failure([&] { auth().refresh(a); })), 401);
  EXPECT_TRUE(auth().accountForToken(b));
  auth().signOut("never-issued");  // ignored
  auth().signOut("");
}

TEST_P(AuthTest, MeOutcomes) {
  const auto account = anAccount();
  const auto token = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  const auto notAuthenticated =
      std::make_tuple(401, std::string("Not authenticated"), std::string());
  EXPECT_EQ(failure([&] { auth().me(""); }), notAuthenticated);
  EXPECT_EQ(failure([&] { auth().me("garbage"); }), notAuthenticated);
  EXPECT_EQ(failure([&] { auth().me(token + "x"); }), notAuthenticated);

  db().table("users").remove(account.id);
  EXPECT_EQ(failure([&] { auth().me(token); }),
            std::make_tuple(403, std::string("User has no public.users row"),
                            std::string("user_not_registered")));
}

TEST_P(AuthTest, AnInvitationLinkWorksOnce) {
  EXPECT_EQ(auth().inviteUser("  New.Person@Example.com "), "new.person@example.com");
  const std::string token = mailedLinkToken("new.person@example.com");
  ASSERT_FALSE(token.empty()) << "no sign-in link in the outbox";

  const auto s = auth().consumeLink(token);
  EXPECT_EQ(s.account.email, "new.person@example.com");
  const Json me = auth().me(s.accessToken);  // the account got its users row
  EXPECT_EQ(me["id"], s.account.id);

  EXPECT_EQ(failure([&] { auth().consumeLink(token); }),
            std::make_tuple(401, std::string("Email link is invalid or has expired"),
                            std::string("otp_expired")));
  EXPECT_EQ(std::get<0>(failure([&] { auth().consumeLink("made-up"); })), 401);
  // Inviting an existing person again signs them into the same account.
  auth().inviteUser("new.person@example.com");
  EXPECT_EQ(auth().consumeLink(mailedLinkToken("new.person@example.com")).account.id, s.account.id);
  EXPECT_EQ(db().table("users").list().size(), 1u);

  EXPECT_EQ(std::get<1>(failure([&] { auth().inviteUser("  "); })), "Email is required");
}

TEST_P(AuthTest, AnInvitationLinkExpires) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  auth().inviteUser("late@example.com");
  const std::string token = mailedLinkToken("late@example.com");
  clock_.at(t0 + std::chrono::days(7) + std::chrono::minutes(1));
  EXPECT_EQ(std::get<0>(failure([&] { auth().consumeLink(token); })), 401);
  EXPECT_TRUE(db().table("users").list().empty());
}

TEST_P(AuthTest, TwoRequestsRacingForOneLinkGetOneSession) {
  auth().inviteUser("race@example.com");
  const std::string token = mailedLinkToken("race@example.com");
  std::atomic<int> sessions{0}, refused{0};
  onThreads(2, [&](int) {
    try {
      auth().consumeLink(token);
      ++sessions;
    } catch (const AuthError& e) {
      if (e.status() == 401) ++refused;
    }
  });
  EXPECT_EQ(sessions.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(db().table("users").list().size(), 1u);
}

TEST_P(AuthTest, RepeatedFailuresAreRateLimitedPerAddress) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  anAccount();
  anAccount("other@example.com");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::get<0>(failure([&] { auth().signInWithPassword("ana@example.com", "nope"); })),
              400);
  // Even the right password is refused now, whatever the spelling of the address.
  const auto limited = failure([&] { auth().signInWithPassword(" ANA@example.com", kPassword); });
  EXPECT_EQ(std::get<0>(limited), 429);
  EXPECT_EQ(std::get<2>(limited), "over_request_rate_limit");
  EXPECT_NO_THROW(auth().signInWithPassword("other@example.com", kPassword));

  clock_.at(t0 + std::chrono::minutes(16));
  EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword));
}

TEST_P(AuthTest, RepeatedFailuresAreRateLimitedPerClient) {
  api::AuthSettings s;
  s.maxFailuresPerClient = 3;
  startAuth(s);
  anAccount();
  for (const char* email : {"a@example.com", "b@example.com", "c@example.com"})
    EXPECT_EQ(std::get<0>(failure([&] { auth().signInWithPassword(email, "x", "10.0.0.9"); })),
              400);
  EXPECT_EQ(std::get<0>(failure(
                [&] { auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.9"); })),
            429);
  EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.10"));
}

TEST_P(AuthTest, ParallelFailuresCannotAllSlipUnderTheLimit) {
  anAccount();
  std::atomic<int> wrong{0}, limited{0};
  onThreads(12, [&](int) {
    const int status =
        std::get<0>(failure([&] { auth().signInWithPassword("ana@example.com", "nope"); }));
    if (status == 400) ++wrong;
    if (status == 429) ++limited;
  });
  EXPECT_EQ(wrong.load(), 5);
  EXPECT_EQ(limited.load(), 7);
}

TEST_P(AuthTest, SuccessfulSignInsDoNotCountAgainstTheLimit) {
  anAccount();
  for (int i = 0; i < 8; ++i)
    EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword));
  for (int i = 0; i < 4; ++i)
    failure([&] { auth().signInWithPassword("ana@example.com", "nope"); });
  EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword));
}

HARVELLA_BOTH_ENGINES(AuthTest);

}  // namespace
}  // namespace harvella::testing
