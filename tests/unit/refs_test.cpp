/*
 * Checks how reference numbers are put together from a prefix chosen by record type, the calendar
 * date in Riyadh and a sequence number. The tests pass a fixed instant or install a ScopedClock,
 * so the results do not depend on the day they run. Whole strings are compared, and unknown types
 * or negative sequences must throw.
 */
#include "base/refs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace harvella {
namespace {

// Three digits are a minimum width: 12 becomes 012, while 1234 is kept whole.
TEST(RefNumber, FormatsPrefixRiyadhDateAndPaddedSequence) {
  const TimePoint t = parseUtc("2026-04-26T09:00:00Z");
  struct Case {
    const char* type;
    std::int64_t sequence;
    const char* expected;
  };
  const Case cases[] = {
      {"waste", 12, "WST-20260426-012"},          {"waste", 1234, "WST-20260426-1234"},
      {"waste", 0, "WST-20260426-000"},           {"transfer", 7, "TRF-20260426-007"},
      {"store_order", 3, "STO-REQ-20260426-003"}, {"ck_order", 100, "CK-REQ-20260426-100"},
      {"sale", 99999, "SAL-20260426-99999"},      {"adjustment", 5, "ADJ-20260426-005"},
      {"exception", 42, "EXC-20260426-042"},      {"transfer-exception", 2, "TRF-EXC-20260426-002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(generateRef(c.type, c.sequence, t), c.expected);
  }
}

TEST(RefNumber, DatesByTheRiyadhCalendarDay) {
  struct Case {
    const char* utc;
    const char* compact;
  };
  // Riyadh is three hours ahead of UTC, so its day begins at 21:00Z. The cases cross a day, a year
  // and a leap day.
  const Case cases[] = {
      {"2026-04-25T20:59:59Z", "20260425"},
      {"2026-04-25T21:00:00Z", "20260426"},
      {"2026-12-31T21:00:00Z", "20270101"},
      {"2028-02-28T21:00:00Z", "20280229"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    EXPECT_EQ(saudiDateCompact(parseUtc(c.utc)), c.compact);
    EXPECT_EQ(generateRef("adjustment", 1, parseUtc(c.utc)),
              std::string("ADJ-") + c.compact + "-001");
  }
}

TEST(RefNumber, ReadsTheInjectedClockAndDefaultsToSequenceOne) {
  // 00:30 in Riyadh; the UTC date is still the 25th.
  ScopedClock clock(parseUtc("2026-04-25T21:30:00Z"));
  EXPECT_EQ(generateRef("waste"), "WST-20260426-001");
  EXPECT_EQ(generateRef("waste", 12), "WST-20260426-012");
}

TEST(RefNumber, RejectsUnknownTypesAndNegativeSequences) {
  const TimePoint t = parseUtc("2026-04-26T09:00:00Z");
  // The lookup takes type names, so the prefix "STO-REQ" is unknown to it; transfer_exception
  // fails because the known type has a hyphen.
  EXPECT_THROW(refPrefix("order"), std::invalid_argument);
  EXPECT_THROW(refPrefix("STO-REQ"), std::invalid_argument);
  EXPECT_THROW(refPrefix(""), std::invalid_argument);
  EXPECT_THROW(generateRef("transfer_exception", 1, t), std::invalid_argument);
  EXPECT_THROW(generateRef("waste", -1, t), std::invalid_argument);
}

}  // namespace
}  // namespace harvella
