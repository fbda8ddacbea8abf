/*
 * Decides from a field's name alone whether its value has a length limit, and words the message
 * when the value breaks a rule. The name is sorted into a kind, the kind picks the maximum, and
 * names are also searched for invisible direction marks. Fields of neither kind pass unchecked, so
 * renaming a field can change which rules apply to it.
 */
#include "base/text_limits.h"

namespace harvella {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// "2000" → "2,000".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: "12345" gets one before
    // the 3, with three digits to go.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::optional<TextKind> textKindOf(std::string_view f) {
  // Names are tested before notes, so a field matching both patterns, such as "name_note", gets
  // the name rules.
  if (f == "name" || f == "full_name" || f == "display_name" || endsWith(f, "_name") ||
      startsWith(f, "name_") || f == "code" || endsWith(f, "_code") || f == "reference" ||
      f == "reference_number" || endsWith(f, "_reference") || endsWith(f, "_reference_number"))
    return TextKind::Name;
  if (f == "note" || f == "notes" || endsWith(f, "_note") || endsWith(f, "_notes") ||
      f == "reason" || endsWith(f, "_reason"))
    return TextKind::Note;
  return std::nullopt;
}

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  // Counts each byte that is not a UTF-8 continuation, so a two-byte letter is one character,
  // while a separate combining mark adds one more.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool hasDirectionMarks(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The two-byte mark is tested before the three-byte guard below, or one at the very end of the
    // text would be missed.
    if (b0 == 0xD8 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C)
      return true;  // U+061C
    if (i + 2 >= s.size()) continue;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if (b0 == 0xE2 && b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE)))
      return true;  // U+200E, U+200F, U+202A–U+202E
    if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;  // U+2066–U+2069
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return true;                // U+FEFF
  }
  return false;
}

std::string fieldLabel(std::string_view field) {
  if (field == "name_en") return "Name (English)";
  if (field == "name_ar") return "Name (Arabic)";
  std::string out(field);
  for (char& c : out)
    if (c == '_') c = ' ';
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

std::optional<std::string> textLimitFault(std::string_view field, std::string_view value) {
  const auto kind = textKindOf(field);
  if (!kind) return std::nullopt;
  const std::size_t max = *kind == TextKind::Name ? kNameMaxChars : kNoteMaxChars;
  // Exactly the maximum is still accepted. Length is checked first, so a name that is too long and
  // also holds marks reports only its length.
  if (characterCount(value) > max)
    return fieldLabel(field) + " is too long: at most " + grouped(max) + " characters.";
  // Notes may contain direction marks; only names are refused for them.
  if (*kind == TextKind::Name && hasDirectionMarks(value))
    return fieldLabel(field) +
           " contains invisible text-direction marks. Remove them and try again.";
  return std::nullopt;
}

}  // namespace harvella
