// The uploads bucket on disk: stored names, folders, refusals, which paths
// count as ours and whose upload each is.
#include "api/files.h"

#include <gmock/gmock.h>

#include <fstream>
#include <regex>

#include "fixtures.h"

namespace harvella::testing {
namespace {

using api::FileStore;
using api::UploadError;

// The signature followed by filler is no image that could be displayed, but uploads take it as a
// PNG: the type is told from the leading bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(64, 'j');

class FileStoreTest : public ::testing::Test {
 protected:
  // The clock stands still, so every name stored in a test starts with the same 1777194000123,
  // this instant in milliseconds since 1970.
  void SetUp() override { clock_.at("2026-04-26T09:00:00.123Z"); }

  // Binary mode matters because the PNG signature holds a carriage return and line feed, which
  // text mode may change on some platforms. A file that can't be opened reads as empty and so
  // fails the comparison.
  std::string readStored(const std::string& path) {
    std::ifstream in(dir_.path() / "uploads" / path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Turns a refusal into its status and message for comparing. Success gives status 0, which
  // equals no expected status, and exceptions of other types pass through to the test.
  static std::pair<int, std::string> refusal(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const UploadError& e) {
      return {e.status(), e.what()};
    }
    return {0, "no error"};
  }

  TestClock clock_;
  TempDir dir_;
  // Must stay below dir_: members are initialised in the order they are declared, and this one
  // needs the directory's path. The address ends in a slash on purpose, as the URLs built from it
  // must not contain a double one.
  FileStore files_{dir_.path(), "http://shop.test:8080/"};
};

TEST_F(FileStoreTest, StoredNamesAreTimeRandomAndTheDetectedType) {
  // The name a client gives decides nothing: the extension is the detected
  // image type's.
  struct Case {
    const char* fileName;
    const std::string* content;
    const char* ext;
  };
  const Case cases[] = {
      {"photo.JPG", &kPng, "png"},        {"photo", &kPng, "png"},
      {"a.tar.gz", &kPng, "png"},         {"x.svg", &kPng, "png"},
      {"x.html", &kPng, "png"},           {"", &kPng, "png"},
      {"../../etc/passwd", &kPng, "png"}, {"shot.png/..", &kPng, "png"},
      {"shot.png", &kJpeg, "jpg"},        {"shot", &kJpeg, "jpg"},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    const auto r = files_.upload(*c.content, c.fileName);
    // The whole path has to match, so an upload without a folder lands directly in the bucket, and
    // nothing of the client's name survives.
    EXPECT_TRUE(
        std::regex_match(r.path, std::regex("1777194000123-[0-9a-z]{8}\\." + std::string(c.ext))))
        << r.path;
    EXPECT_EQ(r.file_url, "http://shop.test:8080/storage/v1/object/public/uploads/" + r.path);
    EXPECT_EQ(readStored(r.path), *c.content);
    names.insert(r.path);
  }
  // With the clock standing still, only the eight random characters can tell the ten names apart.
  EXPECT_EQ(names.size(), std::size(cases));  // never overwritten
}

TEST_F(FileStoreTest, FoldersAreTrimmedAndChecked) {
  struct Case {
    const char* folder;
    const char* prefix;  // nullptr: refused
  };
  // One slash at either end is dropped, so "/" means the bucket itself. "//a" still has an empty
  // part after that and is refused like "a//b"; dot parts and spaces are refused too.
  const Case cases[] = {
      {"", ""},
      {"receipts", "receipts/"},
      {"/receipts/", "receipts/"},
      {"receipts/2026-04/branch_7", "receipts/2026-04/branch_7/"},
      {"../", nullptr},
      {"..", nullptr},
      {"receipts/../..", nullptr},
      {"a//b", nullptr},
      {"//a", nullptr},
      {"with space", nullptr},
      {"a/./b", nullptr},
      {"/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.prefix) {
      const auto r = files_.upload(kJpeg, "p.jpg", c.folder);
      // Without a folder, rfind finds no slash and returns npos; adding 1 wraps to 0, so the
      // prefix is the empty string the table expects.
      EXPECT_EQ(r.path.substr(0, r.path.rfind('/') + 1), c.prefix);
      EXPECT_EQ(readStored(r.path), kJpeg);
    } else {
      EXPECT_EQ(refusal([&] { files_.upload(kJpeg, "p.jpg", c.folder); }),
                std::make_pair(400, std::string("[storage.upload] Invalid folder name")));
    }
  }
  // Nothing escaped the bucket.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename(), "uploads");
}

TEST_F(FileStoreTest, Refusals) {
  std::string tenMb = kPng;
  // Growing the PNG keeps its signature, so the size is the only thing that can be wrong with the
  // copy one byte longer.
  tenMb.resize(FileStore::kMaxBytes, 'x');
  const std::string overTenMb = tenMb + "x";
  struct Case {
    const char* name;
    std::string content;
    std::string bucket;
    int status;
  };
  // The file name is shot.png for every case, so a refused type comes from the content. The other
  // bucket is sent a valid PNG, so its 404 can only be about the bucket.
  const Case cases[] = {
      {"empty", "", "uploads", 400},
      {"text", "hello, not an image", "uploads", 415},
      {"html posing as png", "<html><script>alert(1)</script>", "uploads", 415},
      {"over 10 MB", overTenMb, "uploads", 413},
      {"other bucket", kPng, "private", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, message] =
        refusal([&] { files_.upload(c.content, "shot.png", "", c.bucket); });
    EXPECT_EQ(status, c.status);
    if (c.content.empty())
      EXPECT_EQ(message, "UploadFile: no file provided");
    else
      EXPECT_THAT(message, ::testing::StartsWith("[storage.upload] "));
  }
  EXPECT_NO_THROW(files_.upload(tenMb, "big.png"));  // exactly 10 MB is fine
}

TEST_F(FileStoreTest, ResolveAcceptsOnlyOurStoredFiles) {
  const auto r = files_.upload(kPng, "shot.png", "receipts");
  // Asserted first because the next line dereferences the result, which is empty for a refused
  // path.
  ASSERT_TRUE(files_.resolve("uploads", r.path));
  EXPECT_EQ(*files_.resolve("uploads", r.path), dir_.path() / "uploads" / r.path);
  // Both files really exist, so refusing them can't be put down to a missing file: one lies in the
  // bucket under a name of the wrong shape, the other outside it.
  std::ofstream(dir_.path() / "uploads" / "notes.txt") << "private";
  std::ofstream(dir_.path() / "secret.db") << "private";

  const std::string name = r.path.substr(r.path.find('/') + 1);
  // "receipts//" plus the name would reach the stored file on disk, yet is refused: a file
  // resolves only under the exact path the upload returned.
  const std::string refused[] = {
      "",
      "notes.txt",
      "../secret.db",
      "receipts/../../secret.db",
      "/etc/passwd",
      "receipts/../" + name,
      "receipts//" + name,
      name,                                   // right shape, but not where it was stored
      "receipts/1777194000123-zzzzzzzz.png",  // right shape, no file
  };
  for (const auto& p : refused) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(files_.resolve("uploads", p));
  }
  EXPECT_FALSE(files_.resolve("private", r.path));
}

// Whose upload an address is: the log the store keeps with the database.
class UploadOwnerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    // Created here because the store needs the database's storage, which is used only once the
    // base SetUp has run and the engine is ready.
    files_ = std::make_unique<FileStore>(dir_.path(), "http://shop.test:8080/", &db().storage());
  }
  TempDir dir_;
  std::unique_ptr<FileStore> files_;
};

TEST_P(UploadOwnerTest, AnAddressCountsOnlyForThePersonWhoUploadedIt) {
  const auto mine = files_->upload(kPng, "shot.png", "receipts", FileStore::kBucket, "ana");
  const auto theirs = files_->upload(kPng, "shot.png", "receipts", FileStore::kBucket, "bob");
  // A file of the right shape put there by other means has no uploader.
  const std::string planted = "receipts/1777194000123-abcdefgh.png";
  // Relies on the uploads above having created the receipts folder, as ofstream makes no
  // directories. The name fits the stored pattern, so only the absent upload record sets it apart.
  std::ofstream(dir_.path() / "uploads" / planted) << kPng;

  struct Case {
    std::string url;
    std::string owner;
    bool own;
  };
  // Ownership needs our own host, or an address with no host, plus a recorded upload by that same
  // person. An empty owner matches nothing.
  const Case cases[] = {
      {mine.file_url, "ana", true},
      {"/storage/v1/object/public/uploads/" + mine.path, "ana", true},
      {theirs.file_url, "ana", false},  // someone else's photo
      {mine.file_url, "bob", false},
      {mine.file_url, "", false},
      {"http://shop.test:8080/storage/v1/object/public/uploads/" + planted, "ana", false},
      {"http://evil.test/storage/v1/object/public/uploads/" + mine.path, "ana", false},
      {"http://shop.test:8080/storage/v1/object/public/uploads/receipts/1777194000123-zzzzzzzz.png",
       "ana", false},
      {"http://shop.test:8080/storage/v1/object/public/uploads/../secret.db", "ana", false},
      {"", "ana", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " for " + c.owner);
    EXPECT_EQ(files_->isOwnUpload(c.url, c.owner), c.own);
    // The check with the owner already bound must agree with the direct call in every case.
    EXPECT_EQ(files_->ownUploadCheck(c.owner)(c.url), c.own);
  }
  // Without a database nobody is known to have uploaded anything.
  FileStore bare(dir_.path(), "http://shop.test:8080/");
  // The file is still on disk in the same directory; what this store lacks is the record of who
  // uploaded it.
  EXPECT_FALSE(bare.isOwnUpload(mine.file_url, "ana"));
}

HARVELLA_BOTH_ENGINES(UploadOwnerTest);

}  // namespace
}  // namespace harvella::testing
