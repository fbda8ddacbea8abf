/*
 * Trims and re-cases text and reads fields out of JSON records as text. The field readers answer
 * an empty string for a missing key or a record that is not an object, so callers need no check
 * first. Letter and blank tests cover ASCII only and do not depend on the locale.
 */
#include "lib/text.h"

namespace harvella {

namespace {
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

std::string_view trimView(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string firstCharacter(std::string_view s) {
  if (s.empty()) return {};
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) {
    const char c = static_cast<char>(lead);
    return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  // UTF-8 continuation bytes have the form 10xxxxxx. For "ét" (C3 A9 74) the loop stops at 2; a
  // sequence cut short ends with the text.
  size_t end = 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  return std::string(s.substr(0, end));
}

std::string textField(const nlohmann::json& record, std::string_view key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trimmedField(const nlohmann::json& record, std::string_view key) {
  return trim(textField(record, key));
}

// Unlike textField this keeps values that are not strings, as their JSON text: 5 gives "5", true
// gives "true".
std::string fieldAsText(const nlohmann::json& record, std::string_view key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace harvella
