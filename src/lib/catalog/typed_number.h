// Numbers as the catalog's dialogs take them: what was typed, and the JSON
// number stored for it (whole numbers as integers). Pure.
#pragma once

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace harvella::catalog {

// The finite number typed, nullopt for an empty or non-numeric text.
inline std::optional<double> typedNumber(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

inline nlohmann::json storedNumber(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return nlohmann::json(static_cast<long long>(v));
  return nlohmann::json(v);
}

}  // namespace harvella::catalog
