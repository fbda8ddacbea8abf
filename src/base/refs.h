// Reference numbers of orders, transfers, waste, sales, adjustments and
// exception requests: PREFIX-YYYYMMDD-NNN, dated in Riyadh.
//
// Only the formatting lives here. Unique sequences are allocated by the
// storage layer (one counter per prefix and Riyadh day).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace harvella {

struct RefType {
  std::string_view type;
  std::string_view prefix;
};

inline constexpr std::array<RefType, 8> REF_PREFIXES = {{
    {"store_order", "STO-REQ"},
    {"ck_order", "CK-REQ"},
    {"transfer", "TRF"},
    {"waste", "WST"},
    {"sale", "SAL"},
    {"adjustment", "ADJ"},
    {"exception", "EXC"},
    {"transfer-exception", "TRF-EXC"},
}};

// The prefix of a reference type; std::invalid_argument for an unknown type.
std::string_view refPrefix(std::string_view type);

// The Riyadh calendar date of t as "YYYYMMDD".
std::string saudiDateCompact(TimePoint t);

// "{prefix}-{YYYYMMDD}-{sequence}", the sequence zero-padded to at least three
// digits (WST-20260426-012, WST-20260426-1234). Throws std::invalid_argument
// for an unknown type or a negative sequence.
std::string generateRef(std::string_view type, std::int64_t sequence = 1);
std::string generateRef(std::string_view type, std::int64_t sequence, TimePoint t);

}  // namespace harvella
