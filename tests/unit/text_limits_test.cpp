// Which stored texts are limited, how long they may be (in characters) and
// which invisible characters names, codes and references may not hold.
#include "base/text_limits.h"

#include <gtest/gtest.h>

#include "lib/setup/seed_data.h"

namespace harvella {
namespace {

// Repeats a piece of more than one byte, which the std::string(n, char) constructor cannot do.
// times(kArabicLetter, 2000) gives 4,000 bytes holding 2,000 characters; n = 0 gives an empty
// string.
std::string times(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kArabicLetter = "\xd9\x82";  // ق, two bytes

// The kind is looked up from the field name alone. The nullopt rows sit close to limited names
// (reference_id beside reference_number, codes_json beside code, reasons beside reason), so a
// loose prefix or substring match would fail here.
TEST(TextLimits, FieldsByKind) {
  struct Case {
    const char* field;
    std::optional<TextKind> kind;
  };
  const Case cases[] = {
      {"name", TextKind::Name},
      {"name_en", TextKind::Name},
      {"name_ar", TextKind::Name},
      {"full_name", TextKind::Name},
      {"branch_name", TextKind::Name},
      {"item_code", TextKind::Name},
      {"code", TextKind::Name},
      {"reference_number", TextKind::Name},
      {"used_transfer_reference", TextKind::Name},
      {"notes", TextKind::Note},
      {"branch_notes", TextKind::Note},
      {"note", TextKind::Note},
      {"review_note", TextKind::Note},
      {"reason", TextKind::Note},
      {"quality_rejection_reason", TextKind::Note},
      {"keywords", std::nullopt},
      {"reference_id", std::nullopt},
      {"reference_type", std::nullopt},
      {"email", std::nullopt},
      {"status", std::nullopt},
      {"codes_json", std::nullopt},
      {"reasons", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(textKindOf(c.field), c.kind) << c.field;
}

// textLimitFault returns nullopt for an accepted value, or the whole sentence shown to the user,
// which starts with the field's readable label rather than its key.
TEST(TextLimits, WhatEachFieldRefuses) {
  struct Case {
    const char* name;
    const char* field;
    std::string value;
    std::optional<std::string> fault;
  };
  // The limit is printed with a thousands separator, so the expected text has 2,000 and not 2000.
  const std::string tooLong = "Branch notes is too long: at most 2,000 characters.";
  const std::string marks =
      "Name (English) contains invisible text-direction marks. Remove them and try again.";
  // Lengths are tested at the limit and one past it, in one-byte and two-byte letters. Counting
  // bytes would refuse the 2,000 Arabic letters, which take 4,000 bytes. The marks are tested at
  // the start, middle and end of a value. The zero-width joiner (e2 80 8d) must pass although it
  // is the direct neighbour of the refused left-to-right mark (e2 80 8e).
  const Case cases[] = {
      {"a note at the limit", "branch_notes", std::string(2000, 'x'), std::nullopt},
      {"a note past it", "branch_notes", std::string(2001, 'x'), tooLong},
      {"2,000 Arabic letters are 4,000 bytes", "branch_notes", times(kArabicLetter, 2000),
       std::nullopt},
      {"2,001 Arabic letters", "branch_notes", times(kArabicLetter, 2001), tooLong},
      {"a name at the limit", "name_en", std::string(200, 'a'), std::nullopt},
      {"a name past it", "name_ar", times(kArabicLetter, 201),
       "Name (Arabic) is too long: at most 200 characters."},
      {"a code past it", "item_code", std::string(201, 'C'),
       "Item code is too long: at most 200 characters."},
      {"right-to-left override", "name_en",
       "Milk\xe2\x80\xae"
       "kliM",
       marks},
      {"left-to-right embedding", "name_en",
       "\xe2\x80\xaa"
       "x",
       marks},
      {"pop directional formatting", "name_en", "x\xe2\x80\xac", marks},
      {"right-to-left mark", "name_en", "x\xe2\x80\x8f", marks},
      {"left-to-right mark", "name_en", "x\xe2\x80\x8e", marks},
      {"arabic letter mark", "name_en", "x\xd8\x9c", marks},
      {"first isolate", "name_en", "\xe2\x81\xa6x", marks},
      {"pop isolate", "name_en", "x\xe2\x81\xa9", marks},
      {"byte-order mark", "name_en", "\xef\xbb\xbfMilk", marks},
      {"in a reference", "reference_number", "STO-REQ\xe2\x80\xae",
       "Reference number contains invisible text-direction marks. Remove them and try again."},
      {"zero-width joiner is ordinary text", "name_en", "x\xe2\x80\x8dy", std::nullopt},
      {"Arabic name with its own letters", "name_ar", "\xd8\xad\xd9\x84\xd9\x8a\xd8\xa8",
       std::nullopt},
      {"marks are allowed in a note", "notes",
       "\xe2\x80\x8f"
       "ok",
       std::nullopt},
      {"an unlimited field", "keywords", std::string(200 * 1024, 'k'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(textLimitFault(c.field, c.value), c.fault) << c.name;
}

// The records the first-run setup writes pass the data layer's check.
TEST(TextLimits, TheSeedRecordsAreWithinThem) {
  // The check runs on the built records, not on the raw seed rows, so text that the record
  // builders add is measured too.
  std::vector<nlohmann::json> records;
  for (const auto& b : SEED_BRANCHES) records.push_back(seedBranchRecord(b));
  int i = 0;
  for (const auto& item : SEED_STORE_ITEMS) records.push_back(seedItemRecord(item, "Store", i++));
  // The index starts again at 0, so each of the two item lists is numbered on its own.
  i = 0;
  for (const auto& item : SEED_CK_ITEMS)
    records.push_back(seedItemRecord(item, "Central Kitchen", i++));
  for (const auto& r : records) {
    for (auto it = r.begin(); it != r.end(); ++it) {
      // get<std::string>() throws on a JSON number, boolean, array or null, so other types are
      // skipped first.
      if (!it.value().is_string()) continue;
      // Keys without a text kind also come back as nullopt, so every string field can be passed
      // without a list of names here.
      EXPECT_EQ(textLimitFault(it.key(), it.value().get<std::string>()), std::nullopt)
          << it.key() << ": " << it.value();
    }
  }
}

}  // namespace
}  // namespace harvella
