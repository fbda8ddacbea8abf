// How long a stored text may be and which characters it may not hold, by the
// field it is stored in. Names, codes and references are short and may not
// carry invisible direction marks or byte-order marks (they would let one
// name pose as another in a list); notes and reasons are longer free text.
// Lengths count characters (Unicode code points), not bytes.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace harvella {

enum class TextKind { Name, Note };

inline constexpr std::size_t kNameMaxChars = 200;
inline constexpr std::size_t kNoteMaxChars = 2000;

// The kind of text a field holds by its name: "name", "full_name",
// "display_name", "*_name", "name_*", "code", "*_code", "reference",
// "reference_number", "*_reference", "*_reference_number" are names;
// "note", "notes", "*_note", "*_notes", "reason", "*_reason" are notes.
// Other fields are not limited here.
std::optional<TextKind> textKindOf(std::string_view field);

// The number of characters of well-formed UTF-8 text (continuation bytes
// are not counted).
std::size_t characterCount(std::string_view text);

// Whether the text holds a bidirectional control (U+200E, U+200F, U+061C,
// U+202A–U+202E, U+2066–U+2069) or a byte-order mark (U+FEFF).
bool hasDirectionMarks(std::string_view text);

// What is wrong with storing `value` in `field`, as the message a person
// reads ("Branch notes is too long: at most 2,000 characters."), or nothing.
std::optional<std::string> textLimitFault(std::string_view field, std::string_view value);

// The field's name as a form labels it: "Name (English)" for name_en,
// "Branch notes" for branch_notes.
std::string fieldLabel(std::string_view field);

}  // namespace harvella
