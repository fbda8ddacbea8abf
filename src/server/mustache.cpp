/*
 * Compiles Mustache templates into a flat list of nodes and renders them against a JSON view. A
 * section node stores the index just past its last child, so rendering skips or repeats a range of
 * the same list instead of walking a tree. While rendering, a stack of view values is searched
 * from the innermost outwards, and output goes to one string from which a blank line left by
 * section tags is cut again. Malformed templates throw while compiling; rendering throws on
 * unformatted numbers when the process-wide check is on.
 */
#include "server/mustache.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace harvella::web {

namespace {

using json = nlohmann::json;

// A fixed set of characters: std::isspace depends on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

[[noreturn]] void fail(const std::string& what, size_t at) {
  throw std::runtime_error(what + " at " + std::to_string(at));
}

// "a.b" → {"a", "b"}; "." → {} (the innermost value itself).
std::vector<std::string> splitName(std::string_view name) {
  // Only "." gives an empty path. An empty name gives one empty part, which is looked up as a key
  // like any other.
  std::vector<std::string> path;
  if (name == ".") return path;
  size_t from = 0;
  while (true) {
    const size_t dot = name.find('.', from);
    path.emplace_back(name.substr(from, dot == std::string_view::npos ? name.npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return path;
}

void appendEscaped(std::string& out, std::string_view s) {
  // run marks the start of the stretch not yet copied. For a&b, i = 1 appends "a" and the entity
  // and sets run to 2; the last append adds "b".
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* entity;
    switch (s[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&apos;";
        break;
      default:
        continue;
    }
    out.append(s.data() + run, i - run);
    out.append(entity);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

// The environment is read once, on first use, and only the value 1 turns the check on. After that
// setNumberCheck alone changes it.
std::atomic<bool>& numberCheck() {
  static std::atomic<bool> on = [] {
    const char* v = std::getenv("HARVELLA_TEST_STRICT_NUMBERS");
    return v && std::string_view(v) == "1";
  }();
  return on;
}

std::string joinPath(const std::vector<std::string>& path) {
  if (path.empty()) return ".";
  std::string name = path.front();
  for (size_t i = 1; i < path.size(); ++i) name += "." + path[i];
  return name;
}

// A missing value counts as false too. Zero, an empty string and an empty object count as true, so
// a section on them renders.
bool isFalse(const json* v) {
  return !v || v->is_null() || (v->is_boolean() && !v->get<bool>()) ||
         (v->is_array() && v->empty());
}

}  // namespace

UnformattedNumber::UnformattedNumber(const std::string& number,
                                     const std::vector<std::string>& path)
    : std::logic_error("the tag {{" + joinPath(path) + "}} prints the number " + number +
                       " as it is; its view should hold the text the screen shows") {}

void setNumberCheck(bool on) { numberCheck().store(on); }
bool numberCheckOn() { return numberCheck().load(); }

CompiledTemplate::CompiledTemplate(std::string_view in) : CompiledTemplate(in, false) {}

CompiledTemplate::CompiledTemplate(std::string_view in, DropIndentation)
    : CompiledTemplate(in, true) {}

// Scans once from left to right, collecting plain characters in text and flushing them before each
// tag or line break. Line breaks get nodes of their own, so the renderer can decide at each one
// whether the line stays.
CompiledTemplate::CompiledTemplate(std::string_view in, bool dropIndentation) {
  std::vector<size_t> open;  // indexes of the sections not closed yet
  std::string text;
  auto flushText = [&] {
    if (text.empty()) return;
    nodes_.push_back({Kind::Text, std::move(text), {}, 0});
    // A moved-from string has an unspecified value, so it is emptied explicitly before reuse.
    text.clear();
  };
  size_t pos = 0;
  bool lineStart = true;
  while (pos < in.size()) {
    const char c = in[pos];
    if (c == '\n' || c == '\r') {
      flushText();
      const size_t len = c == '\r' && pos + 1 < in.size() && in[pos + 1] == '\n' ? 2 : 1;
      nodes_.push_back({Kind::Newline, std::string(in.substr(pos, len)), {}, 0});
      pos += len;
      lineStart = true;
      continue;
    }
    // Only blanks before the first other character of a line are dropped. A tag counts as such a
    // character, so blanks after it stay.
    if (dropIndentation && lineStart && (c == ' ' || c == '\t')) {
      ++pos;
      continue;
    }
    lineStart = false;
    if (c != '{' || in.compare(pos, 2, "{{") != 0) {
      text.push_back(c);
      ++pos;
      continue;
    }
    flushText();
    const size_t tagAt = pos;
    const bool triple = pos + 2 < in.size() && in[pos + 2] == '{';
    const size_t contentsAt = pos + (triple ? 3 : 2);
    // For {{{a}}} at position 0 the contents start at 3, the close is found at 4 and scanning goes
    // on at 7.
    const std::string_view close = triple ? "}}}" : "}}";
    const size_t closeAt = in.find(close, contentsAt);
    if (closeAt == std::string_view::npos) fail("Unclosed tag", tagAt);
    const std::string_view contents = trim(in.substr(contentsAt, closeAt - contentsAt));
    pos = closeAt + close.size();
    if (triple) {
      nodes_.push_back({Kind::Raw, {}, splitName(contents), 0});
      continue;
    }
    // An empty tag gets '\0' here and falls to the default case as a value with an empty name.
    const char sigil = contents.empty() ? '\0' : contents.front();
    const std::string_view name = trim(contents.empty() ? contents : contents.substr(1));
    switch (sigil) {
      case '!':
      case '>':  // partials are expanded before compiling; one left here is unknown
        break;
      case '=':
        fail("Custom delimiters are not supported", tagAt);
      case '&':
        nodes_.push_back({Kind::Raw, {}, splitName(name), 0});
        break;
      case '#':
      case '^':
        open.push_back(nodes_.size());
        nodes_.push_back(
            {sigil == '#' ? Kind::Section : Kind::Inverted, std::string(name), splitName(name), 0});
        break;
      case '/': {
        if (open.empty()) fail("Unopened section \"" + std::string(name) + "\"", tagAt);
        Node& section = nodes_[open.back()];
        if (section.text != name)
          fail("Section \"" + section.text + "\" closed by \"" + std::string(name) + "\"", tagAt);
        // A closing tag adds no node. In {{#a}}x{{/a}}y the section is node 0, x is node 1 and end
        // becomes 2, where y follows.
        section.end = static_cast<std::uint32_t>(nodes_.size());
        open.pop_back();
        break;
      }
      default:
        nodes_.push_back({Kind::Escaped, {}, splitName(contents), 0});
    }
  }
  flushText();
  if (!open.empty()) fail("Unclosed section \"" + nodes_[open.back()].text + "\"", open.back());
}

// State of one rendering. The stack points into the caller's view without copying, so the view
// must not change meanwhile.
struct CompiledTemplate::Renderer {
  std::string& out;
  const std::vector<Slot>& slots;
  std::vector<const json*> stack;
  size_t lineStart;
  bool sectionTag = false;

  // Slots are tried only for raw tags with a one-part name, and before the view. Their HTML is
  // added unescaped, so whoever fills a slot must have escaped it.
  bool slot(const std::vector<std::string>& path) {
    if (path.size() != 1) return false;
    for (const Slot& s : slots) {
      if (s.name != path.front()) continue;
      out += s.html;
      return true;
    }
    return false;
  }

  // The whole path must resolve at one level, or the search moves outwards. With {"a":{}} inside
  // {"a":{"b":1}}, a.b finds 1. A null that is present counts as found and ends the search.
  const json* lookup(const std::vector<std::string>& path) const {
    if (path.empty()) return stack.back();
    for (auto level = stack.rbegin(); level != stack.rend(); ++level) {
      const json* j = *level;
      for (const std::string& part : path) {
        if (!j->is_object()) {
          j = nullptr;
          break;
        }
        auto it = j->find(part);
        j = it == j->end() ? nullptr : &*it;
        if (!j) break;
      }
      if (j) return j;
    }
    return nullptr;
  }

  void value(const json& v, bool escape, const std::vector<std::string>& path) {
    switch (v.type()) {
      case json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        if (escape)
          appendEscaped(out, s);
        else
          out += s;
        return;
      }
      case json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
      case json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
      case json::value_t::number_float: {
        const double d = v.get<double>();
        // Whole and within a 64-bit integer: converted exactly. Anything else
        // (a fraction, beyond 2^63, infinite, NaN) must not be converted.
        if (d >= -0x1p63 && d < 0x1p63 && d == std::trunc(d)) {
          // So 3.0 prints as 3, and passes even with the number check on.
          out += std::to_string(static_cast<long long>(d));
          return;
        }
        if (numberCheck().load(std::memory_order_relaxed)) throw UnformattedNumber(v.dump(), path);
        if (std::isfinite(d)) out += v.dump();  // JSON has no infinity or NaN: as null
        return;
      }
      default:
        return;  // true, false, null, objects and lists print nothing
    }
  }

  // A line break: the line is dropped with its break when it held a section
  // tag and renders as nothing but spaces and tabs.
  void endLine(const std::string* lineBreak) {
    // With out holding "ab\n" and two spaces, lineStart 3 and sectionTag set, out is cut back to
    // length 3. lineBreak is null for the last line, which has no break to add.
    bool blank = sectionTag;
    for (size_t i = lineStart; blank && i < out.size(); ++i)
      blank = out[i] == ' ' || out[i] == '\t';
    if (blank)
      out.resize(lineStart);
    else if (lineBreak)
      out += *lineBreak;
    lineStart = out.size();
    sectionTag = false;
  }

  // The flag is set on both sides because the opening and closing tags may stand on different
  // lines. pushed is null when an inverted section's name was not found.
  void inner(const Node* nodes, size_t from, size_t to, const json* pushed) {
    sectionTag = true;
    if (pushed) stack.push_back(pushed);
    run(nodes, from, to);
    if (pushed) stack.pop_back();
    sectionTag = true;
  }

  void run(const Node* nodes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const Node& n = nodes[i];
      switch (n.kind) {
        case Kind::Text:
          out += n.text;
          break;
        case Kind::Newline:
          endLine(&n.text);
          break;
        case Kind::Raw:
          if (slot(n.path)) break;
          [[fallthrough]];
        case Kind::Escaped:
          if (const json* v = lookup(n.path)) value(*v, n.kind == Kind::Escaped, n.path);
          break;
        case Kind::Section: {
          const json* v = lookup(n.path);
          if (!isFalse(v)) {
            if (v->is_array()) {
              for (const json& element : *v) inner(nodes, i + 1, n.end, &element);
            } else {
              inner(nodes, i + 1, n.end, v);
            }
          }
          // The loop's ++i then lands on n.end, the first node after the section.
          i = n.end - 1;
          break;
        }
        case Kind::Inverted: {
          const json* v = lookup(n.path);
          if (isFalse(v)) inner(nodes, i + 1, n.end, v);
          i = n.end - 1;
          break;
        }
      }
    }
  }
};

void CompiledTemplate::renderTo(const nlohmann::json& view, std::string& out,
                                const std::vector<Slot>& slots) const {
  // Starting lineStart at the present size protects text already in out from being trimmed.
  Renderer r{out, slots, {&view}, out.size()};
  r.run(nodes_.data(), 0, nodes_.size());
  r.endLine(nullptr);
}

std::string CompiledTemplate::render(const nlohmann::json& view,
                                     const std::vector<Slot>& slots) const {
  std::string out;
  size_t size = 0;
  for (const Slot& s : slots) size += s.html.size();
  // Room for the slots plus 16384 bytes, to save reallocations; longer output still grows the
  // string.
  out.reserve(size + 16384);
  renderTo(view, out, slots);
  return out;
}

}  // namespace harvella::web
