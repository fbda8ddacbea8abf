/*
 * Trims, checks, escapes and displays text, and reads fields out of JSON records without throwing
 * when the record is not an object or the field is absent. Everything works on bytes: ASCII is
 * treated by value, while UTF-8 sequences are passed through, measured or validated as needed. The
 * functions keep no state, and the one that changes its argument is the reader that moves a
 * field's text out.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>

namespace harvella {

namespace {
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

// The result points into the caller's bytes and must not outlive them. Text that is all blank
// shrinks to an empty view.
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

TextFault textFault(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      if ((b0 < 0x20 && b0 != '\t' && b0 != '\n' && b0 != '\r') || b0 == 0x7f)
        return TextFault::ControlCharacter;
      ++i;
      continue;
    }
    // The length of the sequence and the smallest value it may encode.
    size_t len;
    uint32_t cp, min;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
      len = 2, cp = b0 & 0x1f, min = 0x80;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
      len = 3, cp = b0 & 0x0f, min = 0x800;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      return TextFault::InvalidUtf8;  // a continuation byte, C0/C1 or F5..FF lead
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > s.size()) return TextFault::InvalidUtf8;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xc0) != 0x80) return TextFault::InvalidUtf8;
      cp = (cp << 6) | (b & 0x3f);
    }
    // The minimum catches overlong forms: E0 80 80 has a valid shape but decodes to 0, below
    // 0x800. The other tests catch what the lead byte alone lets through, such as ED A0 80, which
    // decodes to the surrogate 0xD800.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return TextFault::InvalidUtf8;
    // C1 controls take two bytes in UTF-8 (C2 80 to C2 9F), so they can be recognised only after
    // decoding.
    if (cp >= 0x80 && cp <= 0x9f) return TextFault::ControlCharacter;
    i += len;
  }
  return TextFault::None;
}

bool isPrintableAscii(std::string_view s) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7e.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kKb = 1024, kMb = 1024 * 1024;
  // Only exact multiples print as MB; one and a half megabytes prints as 1536 KB.
  if (bytes >= kMb && bytes % kMb == 0) return std::to_string(bytes / kMb) + " MB";
  // Adding half a unit rounds to the nearest KB: 1535 bytes give 1 KB, 1536 give 2 KB.
  if (bytes >= kKb) return std::to_string((bytes + kKb / 2) / kKb) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string firstCharacter(std::string_view s) {
  if (s.empty()) return {};
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) {
    const char c = static_cast<char>(lead);
    return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  // Takes the lead byte and the continuation bytes after it, stopping at the end of the text if
  // the sequence is cut short.
  size_t end = 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  return std::string(s.substr(0, end));
}

std::string textField(const nlohmann::json& record, std::string_view key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string takeTextField(nlohmann::json& record, std::string_view key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  // The string test has to come first, since get_ref throws on a value of another type.
  return it != record.end() && it->is_string() ? std::move(it->get_ref<std::string&>())
                                               : std::string();
}

std::string trimmedField(const nlohmann::json& record, std::string_view key) {
  return trim(textField(record, key));
}

std::string fieldAsText(const nlohmann::json& record, std::string_view key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  // Strings skip dump, which would put quotes around them and escape their contents.
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string scriptSafeJson(std::string_view json) {
  std::string out;
  out.reserve(json.size() + json.size() / 16);
  for (char c : json) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

std::string percentEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then low: a space (0x20) becomes %20, and a two-byte "é" becomes %C3%A9.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace harvella
