// Which bytes the uploads bucket takes for an image, and the extension it
// stores them under: every accepted signature, and the near-misses that must
// not pass (other RIFF and ISO media files, damaged or shifted signatures).
#include <gtest/gtest.h>

#include "api/files.h"

namespace harvella {
namespace {

using api::FileStore;

std::string bytes(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out + std::string(32, '\0');  // some payload after the header
}
// A RIFF container: "RIFF", a little-endian size, the form type, the first chunk.
std::string riff(std::string_view form, std::string_view chunk) {
  return bytes({"RIFF", std::string_view("\x24\x00\x00\x00", 4), form, chunk});
}
// An ISO media file: a box size, "ftyp" and the major brand.
std::string isoMedia(std::string_view brand) {
  return bytes({std::string_view("\x00\x00\x00\x18", 4), "ftyp", brand});
}

TEST(ImageType, SignaturesAndNearMisses) {
  struct Case {
    const char* name;
    std::string content;
    const char* type;  // "" = not an image
    const char* extension;
  };
  const Case cases[] = {
      {"png", bytes({"\x89PNG\r\n\x1a\n"}), "image/png", "png"},
      {"png header, svg after", bytes({"\x89PNG\r\n\x1a\n", "<svg onload=alert(1)>"}), "image/png",
       "png"},
      {"jpeg (JFIF)", bytes({"\xff\xd8\xff\xe0"}), "image/jpeg", "jpg"},
      {"jpeg (Exif)", bytes({"\xff\xd8\xff\xe1"}), "image/jpeg", "jpg"},
      {"gif87a", bytes({"GIF87a"}), "image/gif", "gif"},
      {"gif89a", bytes({"GIF89a"}), "image/gif", "gif"},
      {"webp lossy", riff("WEBP", "VP8 "), "image/webp", "webp"},
      {"webp lossless", riff("WEBP", "VP8L"), "image/webp", "webp"},
      {"webp extended", riff("WEBP", "VP8X"), "image/webp", "webp"},
      {"heic", isoMedia("heic"), "image/heic", "heic"},
      {"heix", isoMedia("heix"), "image/heic", "heic"},
      {"heif (mif1)", isoMedia("mif1"), "image/heic", "heic"},
      {"avif", isoMedia("avif"), "image/avif", "avif"},

      {"empty", "", "", ""},
      {"svg", bytes({"<svg xmlns=\"http://www.w3.org/2000/svg\">"}), "", ""},
      {"html", bytes({"<!doctype html><script>"}), "", ""},
      {"png, one byte off", bytes({"\x89PNG\r\n\x1a\r"}), "", ""},
      {"png, cut short", std::string("\x89PNG\r\n\x1a", 7), "", ""},
      {"png text without the magic byte", bytes({"PNG\r\n\x1a\n"}), "", ""},
      {"jpeg, two bytes only", std::string("\xff\xd8", 2), "", ""},
      {"jpeg, wrong third byte", bytes({"\xff\xd8\x00"}), "", ""},
      {"gif88a", bytes({"GIF88a"}), "", ""},
      {"riff wave (audio)", riff("WAVE", "fmt "), "", ""},
      {"riff avi (video)", riff("AVI ", "LIST"), "", ""},
      {"riff webp form, no image chunk", riff("WEBP", "JUNK"), "", ""},
      {"riff webp, cut after the form", std::string("RIFF\x24\x00\x00\x00WEBP", 12), "", ""},
      {"riff alone", std::string("RIFF"), "", ""},
      {"rifx (big-endian riff)", bytes({"RIFX", std::string_view("\0\0\0\x24", 4), "WEBPVP8 "}), "",
       ""},
      {"webp form at offset 0", bytes({"WEBPVP8 "}), "", ""},
      {"mp4 video", isoMedia("mp42"), "", ""},
      {"quicktime", isoMedia("qt  "), "", ""},
      {"ftyp at the wrong offset", bytes({"ftypheic"}), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string type = FileStore::sniffImageType(c.content);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(FileStore::extensionForType(type), c.extension);
  }
}

}  // namespace
}  // namespace harvella
