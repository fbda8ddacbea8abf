// The administration commands of the built `harvella` binary.
#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "api/auth.h"
#include "api/mail.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

// Runs the built binary as a child process through popen and judges it by its exit status, its
// merged output and the rows it leaves in the database. Each argument is put in single quotes, and
// a quote inside one becomes '\'' (it's turns into 'it'\''s'), so the shell passes it on
// unchanged. createUser points the child at the fixture's own data directory or database URL, so
// the test can sign in to an account that the child made.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// An exitCode of -1 means the command could not be started or did not exit normally; the output
// then holds whatever was read before.
struct RunResult {
  int exitCode;
  std::string output;
};

// Runs the binary with the arguments, stdin closed, stdout and stderr merged.
RunResult runHarvella(const std::vector<std::string>& args, const std::string& password) {
  // The password goes into the environment of this one command, so it is not among the binary's
  // arguments.
  std::string cmd = "HARVELLA_PASSWORD=" + shellQuote(password) + " " + shellQuote(HARVELLA_BINARY);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  // popen with "r" captures stdout only, so 2>&1 is what brings error messages into the output.
  cmd += " </dev/null 2>&1";
  RunResult r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  // pclose waits for the child, so it comes after the pipe is read to its end. It returns a wait
  // status, not the exit code itself.
  const int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class CliTest : public EngineTest {
 protected:
  std::vector<std::string> createUser(const std::string& email) {
    // The role's value sits at index 5, and the unknown-role test overwrites it there; keep that
    // position when adding arguments.
    std::vector<std::string> args = {
        "admin", "create-user", "--email",   email,    "--role",
        "admin", "--name",      "Ana Admin", "--data", database().dataDir().string()};
    if (!database().url().empty()) {
      args.push_back("--database");
      args.push_back(database().url());
    }
    return args;
  }
};

TEST_P(CliTest, CreateUserMakesAnAccountThatCanSignIn) {
  const auto run = runHarvella(createUser("Ana@Example.com"), "s3cret-enough");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("created ana@example.com (admin)"));

  api::Mailer mailer(db(), {});
  api::AuthSettings settings;
  settings.fastHashing = true;
  api::Auth auth(db(), mailer, settings);
  const auto session = auth.signInWithPassword("ana@example.com", "s3cret-enough");
  const Json me = auth.me(session.accessToken);
  EXPECT_EQ(me["app_role"], "admin");
  EXPECT_EQ(me["full_name"], "Ana Admin");
  EXPECT_THROW(auth.signInWithPassword("ana@example.com", "wrong"), api::AuthError);

  const auto again = runHarvella(createUser("ana@example.com"), "s3cret-enough");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.output, ::testing::HasSubstr("User already registered"));
  EXPECT_EQ(db().table("users").list().size(), 1u);
}

TEST_P(CliTest, CreateUserRefusesAnUnknownRoleAndNamesTheRoles) {
  auto args = createUser("root@example.com");
  args[5] = "root";
  const auto run = runHarvella(args, "s3cret-enough");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.output, ::testing::HasSubstr("unknown role \"root\""));
  EXPECT_THAT(run.output, ::testing::HasSubstr("super_admin, admin, operations_manager"));
  EXPECT_TRUE(db().table("users").list().empty());
}

TEST_P(CliTest, CreateUserRefusesAShortPassword) {
  const auto run = runHarvella(createUser("bob@example.com"), "short");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, ::testing::HasSubstr("at least 8 characters"));
  EXPECT_TRUE(db().table("users").list().empty());
}

// Commands that only read refuse a data directory without a database rather
// than make an empty one whose checks all pass; create-user makes one.
TEST(CliReadOnly, CommandsThatOnlyReadRefuseADirectoryWithoutADatabase) {
  TempDir dir;
  const auto missing = dir.path() / "mistyped";
  const auto made = dir.path() / "made";
  const std::string db = (missing / "harvella.db").string();
  const std::vector<std::vector<std::string>> readers = {
      {"verify", "--data", missing.string()},
      {"admin", "outbox", "--data", missing.string()},
  };
  // SCOPED_TRACE names the failing command by its first two arguments. The file must still be
  // absent after the refusal.
  for (const auto& args : readers) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto run = runHarvella(args, "");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("no database at " + db));
    EXPECT_FALSE(std::filesystem::exists(db));
  }

  // The directory does not exist yet. Once create-user has made it, the same two readers must
  // succeed there.
  const auto created = runHarvella({"admin", "create-user", "--email", "ana@example.com", "--role",
                                    "admin", "--data", made.string()},
                                   "s3cret-enough");
  ASSERT_EQ(created.exitCode, 0) << created.output;
  const auto verify = runHarvella({"verify", "--data", made.string()}, "");
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  const auto outbox = runHarvella({"admin", "outbox", "--data", made.string()}, "");
  EXPECT_EQ(outbox.exitCode, 0) << outbox.output;
}

HARVELLA_BOTH_ENGINES(CliTest);

}  // namespace
}  // namespace harvella::testing
