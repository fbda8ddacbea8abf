/*
 * Builds a reference number by joining a prefix from the header's table, the Riyadh calendar date
 * and a padded sequence. The overload without a time reads the clock and passes it to the one that
 * does the work. No state is kept, so repeating the same arguments repeats the reference.
 */
#include "base/refs.h"

#include <cstdio>
#include <stdexcept>

#include "base/saudi_time.h"

namespace harvella {

std::string_view refPrefix(std::string_view type) {
  for (const auto& r : REF_PREFIXES) {
    if (r.type == type) return r.prefix;
  }
  throw std::invalid_argument("unknown reference type: " + std::string(type));
}

std::string saudiDateCompact(TimePoint t) {
  const SaudiDateTime w = saudiNow(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", w.year, w.month, w.day);
  return buf;
}

std::string generateRef(std::string_view type, std::int64_t sequence) {
  return generateRef(type, sequence, now());
}

std::string generateRef(std::string_view type, std::int64_t sequence, TimePoint t) {
  // The type is looked up first, so an unknown type throws before the sequence is checked.
  const std::string_view prefix = refPrefix(type);
  if (sequence < 0) {
    throw std::invalid_argument("reference sequence must not be negative: " +
                                std::to_string(sequence));
  }
  char seq[32];
  std::snprintf(seq, sizeof seq, "%03lld", static_cast<long long>(sequence));
  std::string ref;
  ref.reserve(prefix.size() + 14 + sizeof seq);
  ref.append(prefix).append("-").append(saudiDateCompact(t)).append("-").append(seq);
  return ref;
}

}  // namespace harvella
