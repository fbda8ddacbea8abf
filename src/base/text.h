// Small text helpers shared by the form and display rules.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace harvella {

// `s` without leading and trailing white space (space, tab, line breaks).
std::string_view trimView(std::string_view s);
inline std::string trim(std::string_view s) { return std::string(trimView(s)); }

// `s` with the ASCII letters lower-cased (other bytes, UTF-8 included, kept).
std::string asciiLower(std::string_view s);
// asciiLower of the trimmed text (e-mail addresses, codes compared loosely).
inline std::string lowerTrimmed(std::string_view s) { return asciiLower(trimView(s)); }

// Why a text may not be stored: bytes that are not well-formed UTF-8
// (overlong forms, surrogates and values past U+10FFFF included), or a
// control character (C0, DEL, C1). Tabs and line breaks are ordinary text.
enum class TextFault { None, InvalidUtf8, ControlCharacter };
TextFault textFault(std::string_view s);
inline bool isStorableText(std::string_view s) { return textFault(s) == TextFault::None; }

// Whether every byte is printable ASCII (space to "~").
bool isPrintableAscii(std::string_view s);

// JSON text that may stand inside a script block: "<", ">" and "&" written
// as \u escapes (the same JSON value).
std::string scriptSafeJson(std::string_view json);

// A byte count as people read it: "1 MB", "12 MB", "512 KB", "900 bytes".
std::string sizeText(std::size_t bytes);

// A query-string value: letters, digits and "-_.~" as they are, every other
// byte as %XX.
std::string percentEncode(std::string_view s);

// The first character of `s`, whole (a UTF-8 sequence may be several bytes),
// upper-cased when it is an ASCII letter; empty for an empty text.
std::string firstCharacter(std::string_view s);

// The record field readers, one set for every module. Each is empty when the
// record is not an object or the field is missing or null.
// The text of a string field; empty also when the field is not text.
std::string textField(const nlohmann::json& record, std::string_view key);
// The same, trimmed.
std::string trimmedField(const nlohmann::json& record, std::string_view key);
// Any field as text: strings as they are, numbers and the rest as JSON
// ("40", "true"), for forms that show stored numbers in text boxes.
std::string fieldAsText(const nlohmann::json& record, std::string_view key);
// textField for a record read once: the text is moved out, not copied, and
// the record's field is left empty.
std::string takeTextField(nlohmann::json& record, std::string_view key);

}  // namespace harvella
