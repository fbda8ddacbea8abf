// Texts for a view: an empty text is true in a template section, so an
// optional text goes in as null when it is empty.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace harvella::web {

inline nlohmann::json optionalText(const std::string& s) {
  return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
}

}  // namespace harvella::web
