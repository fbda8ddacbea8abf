// A mustache template compiled once and rendered straight from a JSON view.
//
// What the templates may use: {{name}} (HTML-escaped), {{{name}}} and
// {{& name}} (as is), {{#name}}…{{/name}}, {{^name}}…{{/name}}, {{! comments}}
// and dotted names ("order.status"). Partials are expanded into the text
// before it is compiled; a partial tag left in the text renders nothing.
// Custom delimiters are refused.
//
// Names are looked up innermost section first. A dotted name must resolve
// completely within one level, else the next level out is tried. A name that
// is present with null hides the same name further out.
//
// What a value does: a text prints as itself (an empty text is not false); an
// integer prints in full, whatever its size; a double that is a whole number
// within a 64-bit integer prints without decimals, any other finite double as
// JSON prints it (2.5, 1e+22), an infinity or NaN as nothing (JSON writes
// them as null); true, false, null, objects and lists print nothing. In a
// section, null, false and an empty list are false; a list repeats the
// section once per element; anything else renders it once with the value as
// the innermost level.
//
// Whitespace: a line that holds a section tag and nothing but spaces and tabs
// once rendered is left out with its line break, so a tag on a line of its own
// leaves no empty line behind.
#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::web {

// A view shows a number that is not a whole one by the text its screen shows
// ("2.5", "12.50 SAR": base/number_format.h), never the double itself, whose
// shortest form can read "2.5000000001" or "1e+22". The number check holds
// the views to that: while it is on, a tag that would print a double other
// than a whole number within a 64-bit integer throws this instead. Off by
// default; HARVELLA_TEST_STRICT_NUMBERS=1 in the environment turns it on from
// the start (the test command runs every test so).
class UnformattedNumber : public std::logic_error {
 public:
  UnformattedNumber(const std::string& number, const std::vector<std::string>& path);
};
void setNumberCheck(bool on);
bool numberCheckOn();

class CompiledTemplate {
 public:
  // Throws std::runtime_error naming the fault and its position when the
  // text is not a valid template.
  explicit CompiledTemplate(std::string_view text);

  // HTML templates leave out the spaces and tabs that indent their lines: a
  // browser shows the page the same, and every page is that much shorter to
  // render, compress and send. (Only for markup that keeps no whitespace as
  // it stands, as a <pre> would.)
  struct DropIndentation {};
  CompiledTemplate(std::string_view text, DropIndentation);

  // Markup the server built itself, placed by a triple-brace tag of its name
  // ({{{content}}}) without being copied into the view first.
  struct Slot {
    std::string_view name;
    std::string_view html;
  };

  // Appends the rendered text to `out`. A slot wins over a view value of the
  // same name.
  void renderTo(const nlohmann::json& view, std::string& out,
                const std::vector<Slot>& slots = {}) const;
  std::string render(const nlohmann::json& view, const std::vector<Slot>& slots = {}) const;

 private:
  CompiledTemplate(std::string_view text, bool dropIndentation);
  enum class Kind : std::uint8_t { Text, Newline, Escaped, Raw, Section, Inverted };
  struct Node {
    Kind kind;
    std::string text;               // Text and Newline: the text itself
    std::vector<std::string> path;  // names: the parts of a dotted name; "." is empty
    std::uint32_t end = 0;          // sections: the index after their last child
  };
  struct Renderer;

  std::vector<Node> nodes_;
};

}  // namespace harvella::web
