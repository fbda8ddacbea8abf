// The template renderer on damaged and made-up templates and random views:
// a template either compiles or is refused with a runtime_error, and a
// compiled one renders any view, its numbers of every size and kind
// included. With the number check on, a render gives the same text or throws
// UnformattedNumber.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "fuzz.h"
#include "server/mustache.h"

namespace harvella::fuzz {

namespace {

using nlohmann::json;
using web::CompiledTemplate;

// The names a template's tags use, each dotted name also in its parts, so
// that views reach its sections and values.
std::vector<std::string> namesIn(const std::string& text) {
  // The three fixed names keep the list from being empty, because callers index it with
  // m.below(names.size()).
  std::vector<std::string> names = {"a", "rows", "x"};
  // The limit of 64 is tested once per tag, so the parts of the last dotted name may take the list
  // a little past it.
  for (size_t at = text.find("{{"); at != std::string::npos && names.size() < 64;
       at = text.find("{{", at + 2)) {
    size_t from = at + 2;
    // Skipping sigils and blanks brings "{{{x", "{{& x" and "{{ x" to the same name, x.
    while (from < text.size() && std::string_view("{#^/&!> ").find(text[from]) != std::string::npos)
      ++from;
    size_t to = from;
    while (
        to < text.size() && to - from < 40 &&
        (std::isalnum(static_cast<unsigned char>(text[to])) || text[to] == '_' || text[to] == '.'))
      ++to;
    const std::string name = text.substr(from, to - from);
    size_t part = 0;
    // Only the parts between dots are added: "{{a.b}}" gives a and b. Empty parts are dropped, so
    // "a..b" also gives a and b, and "." gives nothing. Moving part one past the end of the name
    // ends the loop.
    while (part <= name.size()) {
      const size_t dot = std::min(name.find('.', part), name.size());
      if (dot > part) names.push_back(name.substr(part, dot - part));
      part = dot + 1;
    }
  }
  return names;
}

// How deeply sections nest, read from the tags: each level can repeat what
// it holds once per element, so deep nests are left unrendered.
int sectionDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  for (size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at + 2)) {
    // A text that ends right after "{{" has no sigil to read, so '\0' stands in and matches
    // neither test below.
    const char sigil = at + 2 < text.size() ? text[at + 2] : '\0';
    if (sigil == '#' || sigil == '^') deepest = std::max(deepest, ++depth);
    if (sigil == '/') --depth;
  }
  return deepest;
}

// Draws from one of four sources: a fixed edge value, an integer of varying width, a short
// fraction, or raw double bits.
json number(Mutator& m) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // json keeps signed, unsigned and floating numbers as separate kinds, so the edges cover all
  // three. Several sit around 2^63, where a double stops fitting std::int64_t: nextafter gives the
  // largest double that still fits.
  const json edges[] = {std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max(),
                        std::numeric_limits<std::uint64_t>::max(),
                        -0.0,
                        0x1p63,
                        -0x1p63,
                        std::nextafter(0x1p63, 0.0),
                        1e22,
                        -1.5e300,
                        std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::denorm_min(),
                        2.5000000001,
                        inf,
                        -inf,
                        std::numeric_limits<double>::quiet_NaN()};
  switch (m.below(4)) {
    case 0:
      return edges[m.below(std::size(edges))];
    case 1:
      // The right shift keeps the sign and varies the magnitude: by 0 the full 64 bits stay, by 63
      // only 0 or -1 is left.
      return static_cast<std::int64_t>(m.rng()()) >> m.below(64);
    case 2:
      // Eighths are exact in binary and need at most three decimals: 12345 gives 1543.125.
      return static_cast<double>(m.below(100000)) / 8;
    default: {
      // Any bit pattern: every kind of double, NaNs with payloads included.
      const std::uint64_t bits = m.rng()();
      double d;
      // Copying the bytes keeps the bit pattern, where a cast would convert the integer's value.
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
  }
}

// Builds a random value recursively. Below depth 4 three of the eight cases are containers; from
// depth 4 on only the five scalar cases can be drawn, which ends the recursion.
json view(Mutator& m, const std::vector<std::string>& names, int depth) {
  static const char* texts[] = {"", "x", "<b>&\"'", "  spaced  ", "\n", "{{a}}", "é"};
  switch (m.below(depth > 3 ? 5 : 8)) {
    case 0:
    case 1:  // numbers twice as often as the other scalars
      return number(m);
    case 2:
      return texts[m.below(std::size(texts))];
    case 3:
      return m.oneIn(2);
    case 4:
      return nullptr;
    case 5: {
      json a = json::array();
      for (std::size_t i = m.below(4); i > 0; --i) a.push_back(view(m, names, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      // Names are drawn with repeats and a later value replaces an earlier one, so six draws may
      // leave fewer than six members.
      for (std::size_t i = 1 + m.below(6); i > 0; --i)
        o[names[m.below(names.size())]] = view(m, names, depth + 1);
      return o;
    }
  }
}

// A template from the tag grammar, sometimes with its sections unbalanced.
std::string madeUp(Mutator& m, const std::vector<std::string>& names) {
  std::string t;
  std::vector<std::string> open;
  for (std::size_t n = 1 + m.below(30); n > 0; --n) {
    // The two arms differ in type, so the result is a temporary string, which the reference keeps
    // alive for this pass of the loop.
    const std::string& name = m.oneIn(6) ? "." : names[m.below(names.size())];
    switch (m.below(9)) {
      case 0:
        t += "text ";
        break;
      case 1:
        t += m.oneIn(3) ? "\r\n" : "\n  ";
        break;
      case 2:
        t += "{{" + name + "}}";
        break;
      case 3:
        t += m.oneIn(2) ? "{{{" + name + "}}}" : "{{& " + name + "}}";
        break;
      case 4:
      case 5:
        // At most five sections are open at once, which keeps these templates within the depth of
        // 6 that fuzzTemplates still renders.
        if (open.size() < 5) {
          t += (m.oneIn(3) ? "{{^" : "{{#") + name + "}}";
          open.push_back(name);
        }
        break;
      case 6:
        if (!open.empty()) {
          // A wrong closing name still pops its section, so the tags after it carry on as if it
          // had matched.
          t += "{{/" + (m.oneIn(20) ? std::string("zz") : open.back()) + "}}";
          open.pop_back();
        }
        break;
      case 7:
        t += "{{! note }}";
        break;
      default:
        t += "{{> components/nope}}";
    }
  }
  // Closes what is left, innermost first. The draw before each closing tag sometimes stops early
  // and leaves the outer sections open.
  while (!open.empty() && !m.oneIn(20)) {
    t += "{{/" + open.back() + "}}";
    open.pop_back();
  }
  return t;
}

const std::vector<std::string> kTokens = {
    "{{",        "}}",    "{{{",    "}}}", "{{#a}}", "{{/a}}", "{{^a}}",  "{{#rows}}",
    "{{/rows}}", "{{.}}", "{{&x}}", "{{!", "{{>",    "{{=",    "{{a.b}}", "{{ x }}",
    "\n",        "\r\n",  "  ",     "\t",  "{{#.}}", "{{/.}}", "}",       "{"};

}  // namespace

// One Mutator, seeded from run.seed, supplies the templates, views and switches alike, so adding
// or moving a draw changes the cases that follow it. The corpus must hold at least one text, since
// an entry is picked by index in every iteration.
std::string fuzzTemplates(Run& run) {
  Mutator m(run.seed, kTokens);
  long compiled = 0, refused = 0, renders = 0, checked = 0;
  for (long i = 0; i < run.iterations; ++i) {
    std::string text;
    const std::string& real = run.corpus[m.below(run.corpus.size())];
    if (m.oneIn(3))
      text = madeUp(m, namesIn(real));
    else
      text = m.mutate(real, run.corpus, 1 << 14);
    trying(text);
    // The optional lets either constructor build the template inside the try block and keeps it
    // alive for the renders after it.
    std::optional<CompiledTemplate> t;
    try {
      if (m.oneIn(2))
        t.emplace(text, CompiledTemplate::DropIndentation{});
      else
        t.emplace(text);
      ++compiled;
    } catch (const std::runtime_error&) {
      // This handler has to stand before the std::exception one, which would otherwise take the
      // refusals too, as runtime_error derives from it.
      ++refused;
      continue;
    } catch (const std::exception& e) {
      finding(std::string("compiling threw something else: ") + e.what());
    }
    // Arrays in a view hold up to three elements, so six nested sections can already repeat their
    // content 3^6 = 729 times. A deeper template still counts as compiled.
    if (sectionDepth(text) > 6) continue;
    const std::vector<std::string> names = namesIn(text);
    for (int k = 0; k < 3; ++k) {
      json v = json::object();
      // Names left out of the view make the template meet missing values as well.
      for (const std::string& name : names)
        if (m.oneIn(2)) v[name] = view(m, names, 0);
      const std::string html = "<p>slot & </p>";
      std::vector<CompiledTemplate::Slot> slots;
      if (m.oneIn(2)) slots.push_back({names[m.below(names.size())], html});
      // The check is a switch outside the template, so it is set before each render. The text
      // rendered with it off is the reference for the second render.
      web::setNumberCheck(false);
      // The text already in the buffer shows whether renderTo appends; substr(4) below takes these
      // four letters off again before the comparison.
      std::string plain = "head";
      t->renderTo(v, plain, slots);
      if (!plain.starts_with("head")) finding("renderTo did not append");
      ++renders;
      web::setNumberCheck(true);
      try {
        if (t->render(v, slots) != plain.substr(4)) finding("the number check changed the text");
      } catch (const web::UnformattedNumber&) {
        // A throw is an accepted outcome here, and catching it inside the loop lets the reset
        // below run before the next view.
        ++checked;
      }
      web::setNumberCheck(false);
    }
  }
  // The views refused by the number check are also among those rendered, since each was first
  // rendered with the check off.
  return std::to_string(compiled) + " compiled, " + std::to_string(refused) + " refused, " +
         std::to_string(renders) + " views rendered, " + std::to_string(checked) +
         " refused by the number check";
}

}  // namespace harvella::fuzz
