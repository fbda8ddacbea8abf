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

// The password anAccount gives to its accounts, so a test can sign any of them in with it. signUp
// accepts it, while the five-letter "short" is refused with 422.
constexpr const char* kPassword = "correct horse 1";

// Each test gets a Mailer and an Auth over the fixture's database. A test that needs other
// settings calls startAuth again: that replaces the Auth alone, so accounts and sessions made
// earlier are still there for the new one to judge.
class AuthTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Returning from the base SetUp does not stop this one, so an engine that is not ready has to
    // be caught here, before db() is used. mailer_ and auth_ then stay null.
    if (!ready()) return;
    // The mailer has to exist before startAuth, which dereferences mailer_.
    mailer_ = std::make_unique<api::Mailer>(db(), api::MailSettings{});
    startAuth({});
  }

  // Takes the settings by value and overwrites two of them last, so a test's own limits and
  // lifetimes are kept but these two are the same in every test.
  void startAuth(api::AuthSettings s) {
    s.fastHashing = true;
    s.baseUrl = "http://shop.test";
    auth_ = std::make_unique<api::Auth>(db(), *mailer_, s);
  }
  api::Auth& auth() { return *auth_; }

  // Signs up through the real path, so a second call with the same address throws, even if the
  // address differs only in capitals or outer spaces.
  api::Account anAccount(const std::string& email = "ana@example.com") {
    return auth().signUp(email, kPassword, "Ana Haddad", "Ana");
  }

  // The failure of fn as (status, message, reason).
  static std::tuple<int, std::string, std::string> failure(const std::function<void()>& fn) {
    // Only AuthError is turned into a tuple. Any other exception passes through and fails the test
    // instead of being mistaken for a refusal.
    try {
      fn();
    } catch (const AuthError& e) {
      return {e.status(), e.what(), e.reason()};
    }
    // Status 0 matches none of the expected refusals, so a call that wrongly succeeds shows up as
    // a mismatch.
    return {0, "no error", ""};
  }

  // The token of the newest sign-in link mailed to `email`.
  std::string mailedLinkToken(const std::string& email) {
    // Takes the first fitting mail, which is the newest only because recent() lists new mail
    // first. The test that invites one person twice depends on this: the older link is already
    // used up.
    for (const auto& m : mailer_->recent()) {
      // The comparison is exact, so callers pass the trimmed, lower-case address even when the
      // invitation was sent to another spelling.
      if (m["to"] != email) continue;
      std::smatch match;
      // The match holds iterators into the searched string, so the body needs a named copy that
      // lives until match[1] has been read.
      const std::string body = m["body"];
      // The capture group stops at the first character outside the URL-safe set, so match[1] is
      // the bare token without the text after the link. A mail without a link is passed over and
      // the search goes on.
      if (std::regex_search(body, match, std::regex("/auth/link\\?token=([A-Za-z0-9_-]+)")))
        return match[1];
    }
    return "";
  }

  TestClock clock_;
  std::unique_ptr<api::Mailer> mailer_;
  // Declared after mailer_ because it is built from it: members are destroyed in reverse order, so
  // the Auth goes first.
  std::unique_ptr<api::Auth> auth_;
};

TEST_P(AuthTest, SignInOpensASessionAndMeReturnsTheProfile) {
  const auto account = anAccount();
  const auto s = auth().signInWithPassword("  Ana@Example.COM ", kPassword, "10.0.0.1");
  EXPECT_FALSE(s.accessToken.empty());
  EXPECT_EQ(s.account.id, account.id);
  EXPECT_EQ(s.account.email, "ana@example.com");
  // ASSERT rather than EXPECT, because the next line dereferences the result.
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
  // Only the users row was changed, and the same token shows the new address at once: the profile
  // is read from the row on each call, not fixed at sign-in.
  EXPECT_EQ(auth().me(s.accessToken)["email"], "ana.h@example.com");
}

// Status, message and reason are compared together, because a difference in any of them would tell
// a caller which addresses have an account.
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
  // No address fails more than twice here, well under the five failures after which an address has
  // to wait, so no case turns into a 429.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    EXPECT_EQ(failure([&] { auth().signInWithPassword(c.email, c.password); }),
              std::make_tuple(400, std::string("Invalid login credentials"),
                              std::string("invalid_credentials")));
  }
}

TEST_P(AuthTest, SignUpRefusals) {
  anAccount();
  // The capitals and the trailing space are removed before the lookup, so this is the address
  // already taken.
  EXPECT_EQ(std::get<0>(failure([&] { anAccount("ANA@example.com "); })), 422);
  EXPECT_EQ(std::get<0>(failure([&] { auth().signUp("x@example.com", "short", "", ""); })), 422);
  // The password is a good one, so the 400 comes from the address alone. A malformed address has
  // its own status, apart from the 422 for a taken address or a short password.
  EXPECT_EQ(std::get<0>(failure([&] { auth().signUp("not-an-address", kPassword, "", ""); })), 400);
}

// Two limits run side by side: a session ends 14 days after its last use, and at the latest 30
// days after sign-in. One session is kept in use and the other left alone, so each limit is seen
// by itself.
TEST_P(AuthTest, SessionsExpireWhenIdleAndAtTheirAbsoluteEnd) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  anAccount();
  const auto used = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  const auto idle = auth().signInWithPassword("ana@example.com", kPassword).accessToken;

  clock_.at(t0 + std::chrono::days(13));
  EXPECT_TRUE(auth().accountForToken(used));  // pushes its expiry to day 27

  // The idle session was last touched at t0, so it ended a minute ago. The other one was used on
  // day 13 and is still open.
  clock_.at(t0 + std::chrono::days(14) + std::chrono::minutes(1));
  EXPECT_FALSE(auth().accountForToken(idle));
  EXPECT_EQ(failure([&] { auth().me(idle); }),
            std::make_tuple(401, std::string("Not authenticated"), std::string()));
  // Refreshing cannot bring an expired session back.
  EXPECT_EQ(std::get<0>(failure([&] { auth().refresh(idle); })), 401);

  // Used every few days, it still ends 30 days after signing in.
  for (int day : {20, 26, 29}) {
    clock_.at(t0 + std::chrono::days(day));
    EXPECT_TRUE(auth().accountForToken(used)) << "day " << day;
  }
  // The use on day 29 would push the idle limit to day 43, but the absolute end caps it, so the
  // expiry reported is day 30.
  EXPECT_EQ(auth().refresh(used).expiresAt, toIsoUtc(t0 + std::chrono::days(30)));
  clock_.at(t0 + std::chrono::days(30) + std::chrono::seconds(1));
  EXPECT_FALSE(auth().accountForToken(used));
  EXPECT_EQ(std::get<0>(failure([&] { auth().refresh(used); })), 401);
}

TEST_P(AuthTest, AShorterLifetimeEndsSessionsAlreadyOpen) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  anAccount();
  const auto token = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  clock_.at(t0 + std::chrono::days(8));
  // This use on day 8 also moves the idle limit to day 22, so only the absolute limit can end the
  // session below.
  EXPECT_TRUE(auth().accountForToken(token));
  api::AuthSettings s;
  // The session is 8 days old and the new limit is 7. It ends although it was opened under the
  // longer limit, so the setting in force at the time of the check decides.
  s.session.absolute = std::chrono::days(7);
  startAuth(s);
  EXPECT_FALSE(auth().accountForToken(token));
}

TEST_P(AuthTest, SignOutRevokesOnlyThatSession) {
  anAccount();
  // Each sign-in opens a session of its own, even for the same account, so one can be revoked
  // without the other.
  const auto a = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  const auto b = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  auth().signOut(a);
  EXPECT_FALSE(auth().accountForToken(a));
  EXPECT_EQ(std::get<0>(failure([&] { auth().me(a); })), 401);
  EXPECT_EQ(std::get<0>(failure([&] { auth().refresh(a); })), 401);
  EXPECT_TRUE(auth().accountForToken(b));
  auth().signOut("never-issued");  // ignored
  // An empty token must not throw either; an exception here would fail the test.
  auth().signOut("");
}

TEST_P(AuthTest, MeOutcomes) {
  const auto account = anAccount();
  const auto token = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  const auto notAuthenticated =
      std::make_tuple(401, std::string("Not authenticated"), std::string());
  EXPECT_EQ(failure([&] { auth().me(""); }), notAuthenticated);
  EXPECT_EQ(failure([&] { auth().me("garbage"); }), notAuthenticated);
  // A real token with one character added is refused like garbage: the whole token has to match,
  // not just its beginning.
  EXPECT_EQ(failure([&] { auth().me(token + "x"); }), notAuthenticated);

  // Removes the profile row but not the account or its session. The caller is still known, so the
  // answer is 403 with a reason a client can act on, not the 401 of a bad token.
  db().table("users").remove(account.id);
  EXPECT_EQ(failure([&] { auth().me(token); }),
            std::make_tuple(403, std::string("User has no public.users row"),
                            std::string("user_not_registered")));
}

TEST_P(AuthTest, AnInvitationLinkWorksOnce) {
  // The return value is the cleaned address, the same spelling that the mail and the new account
  // carry.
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
  // A token that was never issued gets the same status as one already used.
  EXPECT_EQ(std::get<0>(failure([&] { auth().consumeLink("made-up"); })), 401);
  // Inviting an existing person again signs them into the same account.
  auth().inviteUser("new.person@example.com");
  // Needs the link from the second mail, as the first one is spent. The same account id and the
  // single users row show that no duplicate was made.
  EXPECT_EQ(auth().consumeLink(mailedLinkToken("new.person@example.com")).account.id, s.account.id);
  EXPECT_EQ(db().table("users").list().size(), 1u);

  EXPECT_EQ(std::get<1>(failure([&] { auth().inviteUser("  "); })), "Email is required");
}

TEST_P(AuthTest, AnInvitationLinkExpires) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  auth().inviteUser("late@example.com");
  const std::string token = mailedLinkToken("late@example.com");
  // One minute past the seven days an invitation link lasts.
  clock_.at(t0 + std::chrono::days(7) + std::chrono::minutes(1));
  EXPECT_EQ(std::get<0>(failure([&] { auth().consumeLink(token); })), 401);
  // The account's row is made when a link is accepted, so neither the invitation nor the refused
  // attempt may leave one behind.
  EXPECT_TRUE(db().table("users").list().empty());
}

// Checking a link and marking it used have to be one atomic step. If they were separate, both
// threads could find it unused and each get a session.
TEST_P(AuthTest, TwoRequestsRacingForOneLinkGetOneSession) {
  auth().inviteUser("race@example.com");
  const std::string token = mailedLinkToken("race@example.com");
  std::atomic<int> sessions{0}, refused{0};
  onThreads(2, [&](int) {
    try {
      auth().consumeLink(token);
      ++sessions;
    } catch (const AuthError& e) {
      // Any other status is not counted, so it leaves refused too low and fails the check below.
      if (e.status() == 401) ++refused;
    }
  });
  EXPECT_EQ(sessions.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(db().table("users").list().size(), 1u);
}

// Five failures are free and the fifth starts a wait of one second, which doubles with each
// further failure. Here five at 0 s block until 1 s, the sixth at 1 s blocks until 3 s, and the
// seventh at 3 s blocks until 7 s.
TEST_P(AuthTest, FailuresMakeFurtherAttemptsWaitLongerAndLonger) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  anAccount();
  anAccount("other@example.com");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::get<0>(failure([&] { auth().signInWithPassword("ana@example.com", "nope"); })),
              400);
  // Even the right password waits, whatever the spelling of the address; the
  // refusal says how long and counts as nothing.
  auto waits = [&](const std::string& password) {
    try {
      auth().signInWithPassword(" ANA@example.com", password);
    } catch (const AuthError& e) {
      // Packs three outcomes into one number: positive is the seconds to wait, negative is the
      // status of another refusal, such as -400 for a wrong password, and 0 means signed in.
      return e.status() == 429 ? e.retryAfter().count() : -e.status();
    }
    // The type is spelled out because all returns of a lambda without a declared return type must
    // deduce the same one.
    return int64_t{0};
  };
  EXPECT_EQ(waits(kPassword), 1);
  EXPECT_EQ(waits(kPassword), 1);
  // The wait belongs to the address that failed, so another account can sign in at the same
  // moment.
  EXPECT_NO_THROW(auth().signInWithPassword("other@example.com", kPassword));

  clock_.at(t0 + std::chrono::seconds(1));
  EXPECT_EQ(waits("nope"), -400);  // the sixth failure: two seconds now
  EXPECT_EQ(waits(kPassword), 2);
  clock_.at(t0 + std::chrono::seconds(3));
  EXPECT_EQ(waits("nope"), -400);  // the seventh: four
  EXPECT_EQ(waits(kPassword), 4);
  const auto limited = failure([&] { auth().signInWithPassword("ana@example.com", kPassword); });
  EXPECT_EQ(limited, std::make_tuple(429,
                                     std::string("Too many sign-in attempts. Try again in 4 "
                                                 "seconds."),
                                     std::string("over_request_rate_limit")));

  // The four seconds that began at 3 s are just over, so the right password is let in.
  clock_.at(t0 + std::chrono::seconds(7));
  EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword));
  // The right password wiped the address's count.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(waits("nope"), -400);
}

TEST_P(AuthTest, RepeatedFailuresFromOneClientMakeItWait) {
  api::AuthSettings s;
  // Each address below fails only once, far from its own limit of five, so the 429 that follows
  // can come only from the count kept for the client.
  s.clientThrottle.freeFailures = 3;
  startAuth(s);
  anAccount();
  for (const char* email : {"a@example.com", "b@example.com", "c@example.com"})
    EXPECT_EQ(std::get<0>(failure([&] { auth().signInWithPassword(email, "x", "10.0.0.9"); })),
              400);
  EXPECT_EQ(std::get<0>(failure(
                [&] { auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.9"); })),
            429);
  // The same account gets in from another client, so it was not the account that was held back.
  EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.10"));
  // One IPv6 network is one client.
  for (const char* client : {"2001:db8::1", "2001:db8::2", "2001:db8::3"})
    failure([&] { auth().signInWithPassword("d@example.com", "x", client); });
  // This address has not failed before. It waits because the three failures above came from its
  // network and are counted together.
  EXPECT_EQ(std::get<0>(failure(
                [&] { auth().signInWithPassword("ana@example.com", kPassword, "2001:db8::99"); })),
            429);
}

TEST_P(AuthTest, ADeviceTheAccountSignedInOnCountsItsOwnFailures) {
  anAccount();
  const auto bob = anAccount("bob@example.com");
  const std::string anasPass =
      auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.5").devicePass;
  const std::string bobsPass =
      auth().signInWithPassword("bob@example.com", kPassword, "10.0.0.6").devicePass;
  ASSERT_FALSE(anasPass.empty());
  // Someone else exhausts her address and the shared client address.
  api::AuthSettings s;
  // Eight matches the number of failures sent below, so the client address is held back as well as
  // Ana's own.
  s.clientThrottle.freeFailures = 8;
  // Both passes were issued by the Auth replaced here, and Ana's still has to work with the new
  // one.
  startAuth(s);
  for (int i = 0; i < 8; ++i)
    failure([&] {
      // Five failures use up Ana's address; the other three go elsewhere because refused attempts
      // count as nothing. Eight tries at her address would leave the client at five failures,
      // short of its limit.
      auth().signInWithPassword(i < 5 ? "ana@example.com" : "x@example.com", "x", "10.0.0.5");
    });
  auto statusWith = [&](const std::string& password, const std::string& pass) {
    return std::get<0>(
        failure([&] { auth().signInWithPassword("ana@example.com", password, "10.0.0.5", pass); }));
  };
  EXPECT_EQ(statusWith(kPassword, ""), 429);
  EXPECT_EQ(statusWith(kPassword, bobsPass), 429);  // a pass for another account
  // An altered pass is treated like no pass at all.
  EXPECT_EQ(statusWith(kPassword, anasPass + "x"), 429);
  // Both her address and the client are held back now, yet the pass lets her in, since attempts
  // with it are counted under the device.
  const auto again = auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.5", anasPass);
  // Bob signs in on her device too (from a client no one held back): the
  // renewed pass vouches for both.
  const auto both =
      auth().signInWithPassword("bob@example.com", kPassword, "10.0.0.7", again.devicePass);
  EXPECT_EQ(bob.id, both.account.id);
  // Her device's own failures make it wait like any other key.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(statusWith("typo", both.devicePass), 400);
  // The five typos above got 400 rather than 429, so the device had its own five free failures.
  // Now they are spent, and even the right password waits.
  EXPECT_EQ(statusWith(kPassword, both.devicePass), 429);
}

// An attempt has to be counted as part of letting it through. If the count were read first and
// raised only after the password check, all twelve threads could read zero and each get a guess.
TEST_P(AuthTest, ParallelFailuresCannotAllSlipUnderTheLimit) {
  anAccount();
  std::atomic<int> wrong{0}, limited{0};
  onThreads(12, [&](int) {
    const int status =
        std::get<0>(failure([&] { auth().signInWithPassword("ana@example.com", "nope"); }));
    if (status == 400) ++wrong;
    if (status == 429) ++limited;
  });
  // Exactly the five free failures reach the password check; the other seven of the twelve are
  // refused before it.
  EXPECT_EQ(wrong.load(), 5);
  EXPECT_EQ(limited.load(), 7);
}

TEST_P(AuthTest, SuccessfulSignInsDoNotCountAgainstTheLimit) {
  anAccount();
  // Eight is more than the five free attempts, so a success that counted would already be refused
  // within this loop.
  for (int i = 0; i < 8; ++i)
    EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.1"));
  for (int i = 0; i < 4; ++i)
    failure([&] { auth().signInWithPassword("ana@example.com", "nope", "10.0.0.1"); });
  // Four failures stay one below the limit. Had the sign-ins above left any count behind, this one
  // would have to wait.
  EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", kPassword, "10.0.0.1"));
}

// --- invitations and passwords -------------------------------------------------------

TEST_P(AuthTest, AnInvitationGrantsItsRoleAndBranchesToTheNewRow) {
  std::vector<Json> created;
  auth().onUserCreated([&](api::Records&, const Json& row) { created.push_back(row); });
  auth().inviteUser("dina@example.com", api::InviteGrants{"driver", {"b1", "b2"}});
  auth().inviteUser("plain@example.com");
  const auto dina = auth().consumeLink(mailedLinkToken("dina@example.com"));
  const Json me = auth().me(dina.accessToken);
  EXPECT_EQ(me["app_role"], "driver");
  EXPECT_EQ(me["assigned_branch_ids"], Json::array({"b1", "b2"}));
  // Two invitations are out but only Dina's link has been used, so one row is expected: the
  // callback runs when the row is made, not when the mail is sent. ASSERT guards the index below.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["id"], dina.account.id);

  // Without grants the row has no role; an existing row is left as it is.
  const auto plain = auth().consumeLink(mailedLinkToken("plain@example.com"));
  // Uses contains because reading a missing key with [] is not allowed on a const Json.
  EXPECT_FALSE(auth().me(plain.accessToken).contains("app_role"));
  // Grants apply only when the row is created. Dina already has one, so a later invitation as
  // admin leaves her a driver.
  auth().inviteUser("dina@example.com", api::InviteGrants{"admin", {}});
  auth().consumeLink(mailedLinkToken("dina@example.com"));
  EXPECT_EQ(auth().me(dina.accessToken)["app_role"], "driver");
  EXPECT_EQ(created.size(), 1u);
}

TEST_P(AuthTest, APasswordChangeEndsTheOtherSessions) {
  anAccount();
  const auto here = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  const auto phone = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  EXPECT_TRUE(auth().passwordChangeNeedsCurrent(here));
  // In order: no current password, a wrong one, a new password that is too weak, and a new one
  // equal to the old. Only the second is a wrong guess, so the throttle stays out of the way.
  const struct {
    const char* current;
    const char* next;
    int status;
    const char* reason;
  } refused[] = {
      {"", "Tamarind-Kettle-42", 422, "current_password_required"},
      {"wrong one", "Tamarind-Kettle-42", 400, "invalid_credentials"},
      {kPassword, "aaaaaaaa", 422, "weak_password"},
      {kPassword, kPassword, 422, "weak_password"},
  };
  for (const auto& c : refused) {
    const auto f = failure([&] { auth().changePassword(here, c.current, c.next); });
    EXPECT_EQ(std::get<0>(f), c.status) << c.next;
    EXPECT_EQ(std::get<2>(f), c.reason) << c.next;
  }
  // The refused changes must not have ended any session.
  EXPECT_TRUE(auth().accountForToken(phone));

  auth().changePassword(here, kPassword, "Tamarind-Kettle-42");
  // The session that made the change survives it; the others of the account end.
  EXPECT_TRUE(auth().accountForToken(here));
  EXPECT_FALSE(auth().accountForToken(phone));
  EXPECT_EQ(std::get<0>(failure([&] { auth().signInWithPassword("ana@example.com", kPassword); })),
            400);
  EXPECT_NO_THROW(auth().signInWithPassword("ana@example.com", "Tamarind-Kettle-42"));
  // The session is checked first: "x" would be refused as a password too, but an unknown token
  // gives 401.
  EXPECT_EQ(std::get<0>(failure([&] { auth().changePassword("gone", kPassword, "x"); })), 401);
}

// The current password is guarded by the same kind of limit as sign-in. Without it, someone
// holding an open session could guess without end. After five wrong guesses even the right one
// gets 429.
TEST_P(AuthTest, GuessingTheCurrentPasswordIsThrottled) {
  anAccount();
  const auto token = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(
        std::get<0>(failure([&] { auth().changePassword(token, "guess", "Tamarind-Kettle-42"); })),
        400);
  EXPECT_EQ(
      std::get<0>(failure([&] { auth().changePassword(token, kPassword, "Tamarind-Kettle-42"); })),
      429);
}

TEST_P(AuthTest, AOneTimeLinkMaySetThePasswordWithoutTheCurrentOneForAWhile) {
  const auto t0 = parseUtc("2026-04-01T08:00:00Z");
  clock_.at(t0);
  anAccount();  // has a password already
  auth().inviteUser("ana@example.com");
  const auto viaLink = auth().consumeLink(mailedLinkToken("ana@example.com")).accessToken;
  const auto viaPassword = auth().signInWithPassword("ana@example.com", kPassword).accessToken;
  // Ana has a password, but a fresh link session need not give it, which lets someone who forgot
  // it set a new one. The session opened with the password at the same moment still has to.
  EXPECT_FALSE(auth().passwordChangeNeedsCurrent(viaLink));
  EXPECT_TRUE(auth().passwordChangeNeedsCurrent(viaPassword));
  clock_.at(t0 + std::chrono::minutes(61));
  EXPECT_TRUE(auth().passwordChangeNeedsCurrent(viaLink));

  // Someone new has no password to give: the link session sets the first one,
  // and the next change asks for it.
  clock_.at(t0);
  auth().inviteUser("new@example.com");
  const auto fresh = auth().consumeLink(mailedLinkToken("new@example.com")).accessToken;
  clock_.at(t0 + std::chrono::days(2));
  // Two days is far beyond the time allowed to Ana's link session, so here it is the lack of a
  // password that lifts the demand, not the age of the session.
  EXPECT_FALSE(auth().passwordChangeNeedsCurrent(fresh));
  auth().changePassword(fresh, "", "Tamarind-Kettle-42");
  EXPECT_TRUE(auth().passwordChangeNeedsCurrent(fresh));
  EXPECT_EQ(std::get<0>(failure([&] { auth().changePassword(fresh, "", "Plum-Lantern-77"); })),
            422);
}

// TEST_P bodies run only through an instantiation; without this line none of the tests above would
// run.
HARVELLA_BOTH_ENGINES(AuthTest);

}  // namespace
}  // namespace harvella::testing
