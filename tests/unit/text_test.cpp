// What counts as storable text: the check every posted field passes through
// before a handler sees it.
#include "base/text.h"

#include <gtest/gtest.h>

namespace harvella {
namespace {

// Each input has one expected fault, so the table also keeps the two refusals apart: bytes that do
// not decode, and bytes that decode to a control character.
TEST(StorableText, WellFormedUtf8WithoutControlCharacters) {
  struct Case {
    const char* name;
    std::string text;
    TextFault fault;
  };
  // Limits are tested from both sides: f4 8f bf bf is U+10FFFF and passes, while f4 90 80 80 would
  // be U+110000. Likewise c2 9f is the last C1 control and c2 a0 the first character after it. The
  // truncated 4-byte literal is split because "a" is a hex digit and would otherwise be read into
  // the \x8d escape. The NUL row gives its length, since a plain literal would end at the NUL and
  // leave just "a".
  const Case cases[] = {
      {"empty", "", TextFault::None},
      {"ascii", "Flat white, 2 shots", TextFault::None},
      {"tab and line breaks", "line one\r\nline two\tend", TextFault::None},
      {"arabic", "\xd9\x82\xd9\x87\xd9\x88\xd8\xa9", TextFault::None},
      {"accent", "caf\xc3\xa9", TextFault::None},
      {"euro sign (3 bytes)", "\xe2\x82\xac", TextFault::None},
      {"emoji (4 bytes)", "\xf0\x9f\x8d\xb0", TextFault::None},
      {"last code point", "\xf4\x8f\xbf\xbf", TextFault::None},
      {"first non-control after C1", "\xc2\xa0", TextFault::None},

      {"lone 0xff (a %ff in a form)", "name\xff", TextFault::InvalidUtf8},
      {"latin-1 e acute", "caf\xe9", TextFault::InvalidUtf8},
      {"continuation byte first", "\x80", TextFault::InvalidUtf8},
      {"truncated 2-byte", "caf\xc3", TextFault::InvalidUtf8},
      {"truncated 3-byte", "\xe2\x82", TextFault::InvalidUtf8},
      {"truncated 4-byte before ascii",
       "\xf0\x9f\x8d"
       "a",
       TextFault::InvalidUtf8},
      {"overlong slash", "\xc0\xaf", TextFault::InvalidUtf8},
      {"overlong NUL", "\xc0\x80", TextFault::InvalidUtf8},
      {"overlong 3-byte", "\xe0\x80\xaf", TextFault::InvalidUtf8},
      {"overlong 4-byte", "\xf0\x80\x80\xaf", TextFault::InvalidUtf8},
      {"surrogate", "\xed\xa0\x80", TextFault::InvalidUtf8},
      {"past U+10FFFF", "\xf4\x90\x80\x80", TextFault::InvalidUtf8},
      {"F5 lead", "\xf5\x80\x80\x80", TextFault::InvalidUtf8},

      {"NUL", std::string("a\0b", 3), TextFault::ControlCharacter},
      {"escape", "a\x1b[31m", TextFault::ControlCharacter},
      {"form feed", "a\fb", TextFault::ControlCharacter},
      {"vertical tab", "a\vb", TextFault::ControlCharacter},
      {"DEL", "a\x7f", TextFault::ControlCharacter},
      {"C1 control (U+0085)", "a\xc2\x85", TextFault::ControlCharacter},
      {"C1 control (U+009F)", "\xc2\x9f", TextFault::ControlCharacter},
  };
  for (const auto& c : cases) {
    // The trace adds the row's name to a failure, as the compared values do not show which text
    // was tested.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textFault(c.text), c.fault);
  }
}

// A larger unit is used when the size fills it exactly: 8 * 1024 is 8 KB.
TEST(StorableText, SizesAsPeopleReadThem) {
  EXPECT_EQ(sizeText(1024 * 1024), "1 MB");
  EXPECT_EQ(sizeText(12 * 1024 * 1024), "12 MB");
  EXPECT_EQ(sizeText(8 * 1024), "8 KB");
  // 1,572,874 bytes is about 1.5 MB, so it is shown in KB instead of being cut to 1 MB; the 10
  // spare bytes are dropped.
  EXPECT_EQ(sizeText(1536 * 1024 + 10), "1536 KB");
  EXPECT_EQ(sizeText(900), "900 bytes");
}

}  // namespace
}  // namespace harvella
