// Small text helpers shared by the form and display rules.
#pragma once
#include <string>
#include <string_view>

namespace harvella {

// `s` without leading and trailing white space (space, tab, line breaks).
std::string_view trimView(std::string_view s);
inline std::string trim(std::string_view s) { return std::string(trimView(s)); }

// The first character of `s`, whole (a UTF-8 sequence may be several bytes),
// upper-cased when it is an ASCII letter; empty for an empty text.
std::string firstCharacter(std::string_view s);

}  // namespace harvella
