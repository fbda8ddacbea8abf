// The desktop shell's parts that need no display: addresses, data directory
// and the packaged front-end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "shell/packaged_frontend.h"
#include "shell/shell_config.h"

namespace harvella::shell {
PackagedSet fixtureFrontend();  // packed from tests/fixtures/shell_frontend at build time
}

namespace {

using namespace harvella::shell;

// The bases end in no slash, one slash and two, and all give exactly one slash before the query.
// The last row shows that a path in the base survives: ".../ops/" becomes
// ".../ops/?source=desktop".
TEST(StartAddress, AppendsTheDesktopMarkerWithoutDoublingTheSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://ops.harvella.example", "https://ops.harvella.example/?source=desktop"},
      {"https://ops.harvella.example/", "https://ops.harvella.example/?source=desktop"},
      {"https://ops.harvella.example//", "https://ops.harvella.example/?source=desktop"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/?source=desktop"},
      {"https://harvella.example/ops/", "https://harvella.example/ops/?source=desktop"},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(startAddress(base), expected) << base;
}

// An empty string means the source is not set. Each row blanks the strongest source left, so the
// next one must win. With all three empty the answer is an empty address, not an exception.
TEST(DeploymentUrl, CommandLineBeatsEnvironmentBeatsBuild) {
  struct Case {
    std::string commandLine, environment, builtIn, expected;
  };
  const Case cases[] = {
      {"https://cli.example", "https://env.example", "https://build.example",
       "https://cli.example"},
      {"", "https://env.example", "https://build.example", "https://env.example"},
      {"", "", "https://build.example", "https://build.example"},
      {"", "", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseDeploymentUrl(c.commandLine, c.environment, c.builtIn), c.expected)
        << c.commandLine << " | " << c.environment << " | " << c.builtIn;
}

// The rows lack a scheme, use one other than http or https, lack a host (with and without a path),
// or carry a query or fragment. startAddress adds its own query to the base, so one already there
// would clash.
TEST(DeploymentUrl, RejectsAddressesTheWindowCannotOpen) {
  for (std::string bad :
       {"ops.harvella.example", "ftp://ops.harvella.example", "https://", "https:///path",
        "https://ops.example/?tenant=1", "https://ops.example/#top"}) {
    // The other sources stay empty, so the exception can only come from the bad address. It must
    // be raised whichever of the two sources supplies it.
    EXPECT_THROW(chooseDeploymentUrl(bad, "", ""), std::invalid_argument) << bad;
    EXPECT_THROW(chooseDeploymentUrl("", bad, ""), std::invalid_argument) << bad;
  }
}

// A relative XDG value counts as unset, so "relative/dir" falls back to .local/share under the
// home directory. With neither value there is nowhere to put the data, and the call throws.
TEST(UserDataDirectory, FollowsXdgDataHomeThenHome) {
  struct Case {
    std::string xdg, home, expected;
  };
  const Case cases[] = {
      {"/data/me", "/home/me", "/data/me/harvella-inventory"},
      {"", "/home/me", "/home/me/.local/share/harvella-inventory"},
      {"relative/dir", "/home/me", "/home/me/.local/share/harvella-inventory"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(userDataDirectory(c.xdg, c.home), std::filesystem::path(c.expected)) << c.xdg;
  EXPECT_THROW(userDataDirectory("", ""), std::runtime_error);
}

// Paths start with a slash because they are appended directly to the fixture directory. Binary
// mode keeps the bytes exact for the comparison. gtest's ASSERT macros need a void function, so a
// file that won't open is reported with EXPECT and reads as empty.
std::string readFixture(const std::string& path) {
  std::ifstream in(std::string(HARVELLA_FIXTURE_FRONTEND) + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackagedFrontend, EveryFileComesBackByteForByteWithItsType) {
  struct Case {
    std::string path, type, fixture;
  };
  const Case files[] = {
      {"/index.html", "text/html", "/index.html"},
      {"/assets/app.css", "text/css", "/assets/app.css"},
      {"/brand/logo.png", "image/png", "/brand/logo.png"},
      {"/vendor/app.css", "text/css", "/assets/app.css"},  // a directory packed under a prefix
  };
  const PackagedSet set = fixtureFrontend();
  // The lookups below can't reveal an extra entry; only the exact count can.
  EXPECT_EQ(set.size(), std::size(files)) << "files whose names start with a dot stay out";
  for (const auto& [path, type, fixture] : files) {
    const PackagedFile* file = findPackaged(set, path);
    // ASSERT ends the test here, since the checks below dereference the pointer.
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(file->contentType, type) << path;
    const std::string original = readFixture(fixture);
    // Without this check, a packer that stored plain bytes and a decompress that returned them
    // unchanged would pass.
    EXPECT_NE(file->compressed, original) << path << " is stored compressed";
    EXPECT_EQ(decompress(*file), original) << path;
  }
}

TEST(PackagedFrontend, RootMeansIndexAndUnknownPathsAreAbsent) {
  const PackagedSet set = fixtureFrontend();
  ASSERT_NE(findPackaged(set, "/"), nullptr);
  EXPECT_EQ(findPackaged(set, "/")->path, "/index.html");
  // Apart from "/", lookup takes the stored path literally: a directory name, a path without its
  // leading slash and one with ".." all find nothing, even where a file system would resolve them.
  for (std::string_view missing :
       {"/.hidden", "/assets", "/missing.js", "index.html", "/assets/../index.html"})
    EXPECT_EQ(findPackaged(set, missing), nullptr) << missing;
}

TEST(PackagedFrontend, DamagedStreamIsAnError) {
  const PackagedFile* file = findPackaged(fixtureFrontend(), "/index.html");
  ASSERT_NE(file, nullptr);
  std::string damaged(file->compressed);
  // Keeping the first half leaves the stream's beginning intact, so the error has to come from
  // noticing that the end is missing. Path, type and size are passed on unchanged.
  damaged.resize(damaged.size() / 2);
  EXPECT_THROW(decompress({file->path, file->contentType, damaged, file->size}),
               std::runtime_error);
}

// Only the last extension counts (".js.map" is JSON, not script) and its case doesn't matter
// (".PNG"). A dot in a directory name is no extension, so "/v1.2/README" gets the fallback type,
// as "/LICENSE" does.
TEST(ContentType, ChosenByExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/sw.js", "text/javascript"},
      {"/assets/index-3f2a.css", "text/css"},
      {"/assets/index-3f2a.js.map", "application/json"},
      {"/manifest.json", "application/json"},
      {"/icon-512.PNG", "image/png"},
      {"/fonts/bootstrap-icons.woff2", "font/woff2"},
      {"/LICENSE", "application/octet-stream"},
      {"/v1.2/README", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

}  // namespace
