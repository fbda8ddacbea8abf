// The document reader against the library it stands in for: on every input
// both accept or both refuse (with the library's message), and an accepted
// document has the same values and number kinds. The counting reader gives
// what parsing everything and then counting gives.
#include <nlohmann/json.hpp>
#include <optional>

#include "api/doc_parse.h"
#include "fuzz.h"

namespace harvella::fuzz {

namespace {

using nlohmann::json;

// Stricter than the library's operator==, which holds 1 and 1.0 equal. Comparing types first
// separates signed, unsigned and floating-point numbers at every depth.
bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // Keys are unique within an object, so equal sizes plus finding each key of `a` in `b` prove
    // that the key sets match.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  // Only scalars get here. Their text tells -0.0 from 0.0, which == would not, and doubles are
  // written with enough digits to distinguish neighbouring values.
  return a.dump() == b.dump();
}

// What the library makes of a text: the value, or its message.
struct Verdict {
  // Empty means refused, and then `refusal` holds the message. A document that is just null is
  // still an accepted value.
  std::optional<json> value;
  std::string refusal;
};

Verdict library(const std::string& text) {
  try {
    return {json::parse(text), ""};
  } catch (const json::exception& e) {
    return {std::nullopt, e.what()};
  }
}

// Runs one of our readers and catches its outcome in the same form as library(). The
// json::exception handler must come first because that type derives from std::exception. Any other
// exception is a finding, which ends the run, so that path returns nothing.
template <class Read>
Verdict ours(Read&& read) {
  try {
    return {read(), ""};
  } catch (const json::exception& e) {
    return {std::nullopt, e.what()};
  } catch (const std::exception& e) {
    finding(std::string("threw something else: ") + e.what());
  }
}

// The order matters: once the first two checks pass, both sides hold a value or neither does, so
// the third may dereference both. finding() never returns.
void compare(const Verdict& got, const Verdict& expected, const char* reader) {
  if (expected.value && !got.value)
    finding(std::string(reader) + " refused what the library accepts: " + got.refusal);
  if (!expected.value && got.value)
    finding(std::string(reader) + " accepted what the library refuses (" + expected.refusal +
            "): " + got.value->dump());
  if (expected.value && !same(*got.value, *expected.value))
    finding(std::string(reader) + " read " + got.value->dump() + ", the library " +
            expected.value->dump());
  if (!expected.value && got.refusal != expected.refusal)
    finding(std::string(reader) + " refused with \"" + got.refusal + "\", the library with \"" +
            expected.refusal + "\"");
}

// Builds a random value to be dumped as text. Arrays and objects are drawn only down to depth 4,
// so recursion stops at scalars on depth 5.
json generated(Mutator& m, int depth) {
  static const char* words[] = {
      "", "Butter Croissant", "كرواسون", "a\"b\\c", "line\nbreak", "\x01", "😀", "lines"};
  switch (m.below(depth > 4 ? 6 : 8)) {
    case 0:
      // The random shift spreads the magnitudes: 0 keeps all 64 bits, while 63 leaves only 0 or
      // -1.
      return static_cast<std::int64_t>(m.rng()()) >> m.below(64);
    case 1:
      return m.rng()() >> m.below(64);
    case 2:
      // Exponents run from -1075 to 1024, reaching subnormals and zero at one end and infinity at
      // the other, which dump() writes as null.
      return std::ldexp(static_cast<double>(m.below(2000001)) - 1000000,
                        static_cast<int>(m.below(2100)) - 1075);
    case 3:
      return words[m.below(8)];
    case 4:
      return m.oneIn(2);
    case 5:
      return nullptr;
    case 6: {
      json a = json::array();
      for (std::size_t i = m.below(5); i > 0; --i) a.push_back(generated(m, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      for (std::size_t i = m.below(5); i > 0; --i)
        o[m.oneIn(3) ? "lines" : "k" + std::to_string(m.below(9))] = generated(m, depth + 1);
      return o;
    }
  }
}

// Besides plain syntax, these hit edges: halves of a surrogate pair, integers just past the 64-bit
// ranges, doubles that overflow or underflow, a byte order mark, and invalid UTF-8 (an encoded
// surrogate, a code point above U+10FFFF, an overlong form).
const std::vector<std::string> kTokens = {"{",
                                          "}",
                                          "[",
                                          "]",
                                          ",",
                                          ":",
                                          "\"",
                                          "\\",
                                          "\\u",
                                          "\\ud83d",
                                          "\\ude00",
                                          "\\u0000",
                                          "true",
                                          "false",
                                          "null",
                                          "-",
                                          "0",
                                          "-0",
                                          ".5",
                                          "e+",
                                          "1e999",
                                          "1e-400",
                                          "18446744073709551616",
                                          "-9223372036854775809",
                                          "\"lines\":",
                                          "\"photos\":",
                                          "[[[[",
                                          "]]]]",
                                          " ",
                                          "\t",
                                          "\r\n",
                                          "\xc3\xa9",
                                          "\xed\xa0\x80",
                                          "\xf4\x90\x80\x80",
                                          "\xc0\xaf",
                                          "\xef\xbb\xbf"};

}  // namespace

std::string fuzzDocuments(Run& run) {
  Mutator m(run.seed, kTokens);
  long accepted = 0, refused = 0;
  for (long i = 0; i < run.iterations; ++i) {
    std::string text;
    // About one input in eight is generated and left intact, one in eight is generated then
    // mutated, and the rest are mutated corpus entries. The corpus must not be empty, since
    // below(0) returns 0 and would index nothing; main checks this.
    if (m.oneIn(4)) {
      text = generated(m, 0).dump();
      if (m.oneIn(2)) text = m.mutate(text, run.corpus);
    } else {
      text = m.mutate(run.corpus[m.below(run.corpus.size())], run.corpus);
    }
    // Must precede the parsing, so that a sanitizer report can print the input that caused it.
    trying(text);
    const Verdict expected = library(text);
    compare(ours([&] { return api::parseDocument(text); }), expected, "parseDocument");
    expected.value ? ++accepted : ++refused;

    // Counting: "lines" and another name; a stored document is an object.
    if (expected.value && !expected.value->is_object()) continue;
    // "k1" is among the keys generated() makes, so the second name is often present in generated
    // documents too.
    const std::vector<std::string> names = {"lines", m.oneIn(2) ? "photos" : "k1"};
    // Builds the expected answer from the library's: {"lines":[4,5],"k1":7} becomes
    // {"lines_count":2,"k1_count":null}, and an absent name also counts as null. A refused text
    // keeps its message, which the counting reader must match.
    Verdict counted = expected;
    if (counted.value)
      for (const auto& f : names) {
        json& doc = *counted.value;
        auto it = doc.find(f);
        // Taken before the erase, which invalidates `it`. The size becomes an unsigned number, and
        // same() insists on that kind.
        json count = it != doc.end() && it->is_array() ? json(it->size()) : json(nullptr);
        if (it != doc.end()) doc.erase(it);
        doc[f + "_count"] = std::move(count);
      }
    compare(ours([&] { return api::parseDocumentCounting(text, names); }), counted,
            "parseDocumentCounting");
  }
  return std::to_string(accepted) + " accepted, " + std::to_string(refused) +
         " refused, as the library did";
}

}  // namespace harvella::fuzz
