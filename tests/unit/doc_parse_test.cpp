/*
 * Holds parseDocument and parseDocumentCounting to the behaviour of nlohmann's json::parse, which
 * serves as the reference for both values and refusals. Handwritten texts cover the edge cases,
 * and randomValue supplies generated documents from fixed seeds, so a failure can be repeated. For
 * the counting parse, countedTheSlowWay derives the expected result from a full library parse, and
 * libraryRefusal supplies the expected error message. The last test damages generated documents by
 * one byte and checks whichever of the two outcomes the library gives.
 */
#include "api/doc_parse.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace harvella::api {
namespace {

using nlohmann::json;

// Same value, and the same kind of number at every place.
void expectSame(const json& a, const json& b, const std::string& where) {
  // Compared first because the library's == treats 1 and 1.0 as equal, and likewise signed and
  // unsigned integers of the same value.
  ASSERT_EQ(a.type(), b.type()) << where;
  if (a.is_object()) {
    // Equal sizes plus each key of a being found in b prove the key sets equal, so b need not be
    // walked as well.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (auto it = a.begin(); it != a.end(); ++it) {
      // Must come before b[it.key()], since reading a missing key from a const json is undefined.
      ASSERT_TRUE(b.contains(it.key())) << where << "." << it.key();
      expectSame(*it, b[it.key()], where + "." + it.key());
    }
  } else if (a.is_array()) {
    ASSERT_EQ(a.size(), b.size()) << where;
    for (size_t i = 0; i < a.size(); ++i)
      expectSame(a[i], b[i], where + "[" + std::to_string(i) + "]");
  } else {
    // Comparing the printed form also separates -0.0 from 0.0, which == would call equal.
    ASSERT_EQ(a.dump(), b.dump()) << where;
  }
}

TEST(DocumentParse, GivesWhatTheLibraryGives) {
  // The big numbers sit on the integer limits: 18446744073709551615 still fits an unsigned 64-bit
  // integer and one more becomes a double; -9223372036854775808 fits a signed one and one less
  // becomes a double. For the repeated key the library keeps the last value, 2.
  const char* texts[] = {
      R"({})",
      R"([])",
      R"({"a":1,"b":-1,"c":0,"d":-0,"e":1.5,"f":1e3,"g":-2.5E-3,"h":1.0})",
      R"({"big":18446744073709551615,"bigger":18446744073709551616,"small":-9223372036854775808,"smaller":-9223372036854775809})",
      R"({"t":true,"f":false,"n":null,"s":"","nested":{"l":[1,[2,[3,{}]],"x"]}})",
      R"({"esc":"q\" b\\ s\/ \b\f\n\r\t u\u00e9 \u0000 pair\ud83d\ude00"})",
      "{\"utf8\":\"caf\xc3\xa9 \xd9\x83\xd8\xb1\xd9\x88\xd8\xa7\xd8\xb3\xd9\x88\xd9\x86 "
      "\xf0\x9f\x98\x80\"}",
      R"({"dup":1,"dup":2})",
      " \n\t{ \"spaced\" : [ 1 , 2 ] } \r\n",
      R"("just text")",
      R"(42)",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    expectSame(parseDocument(t), json::parse(t), "$");
  }
}

TEST(DocumentParse, RefusesWhatTheLibraryRefuses) {
  // Besides broken structure and numbers, these include half surrogate pairs, a raw control byte
  // inside a string, a cut-off UTF-8 sequence, a surrogate encoded as UTF-8, and a second document
  // after the first.
  const char* texts[] = {
      "",
      "{",
      "{\"a\":}",
      "[1,]",
      "{\"a\":1,}",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "tru",
      "nul",
      "\"open",
      "\"\\x\"",
      "\"\\ud83d\"",
      "\"\\ude00\"",
      "\"a\x01b\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "{} {}",
      "{'a':1}",
      "[1 2]",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    // The library's own exception type is required, so code that catches json::parse_error works
    // with either parser.
    EXPECT_THROW(parseDocument(t), json::parse_error);
  }
}

// Documents as the server writes them, with random shapes and values.
json randomValue(std::mt19937_64& rng, int depth) {
  // Chosen for empty text, characters that need escaping, and UTF-8 sequences of two to four
  // bytes. The length must match the modulus in case 3.
  const char* words[] = {"", "Butter Croissant", "كرواسون", "a\"b", "line\nbreak", "tab\t", "é",
                         "😀"};
  // Cases 6 and 7 are the containers. Below depth 3 they can no longer be drawn, which ends the
  // recursion.
  switch (rng() % (depth > 3 ? 6 : 8)) {
    case 0:
      // The random shift spreads the values over all magnitudes, not just huge ones, and keeps the
      // sign. Case 1 does the same for unsigned integers.
      return static_cast<int64_t>(rng()) >> (rng() % 63);
    case 1:
      return rng() >> (rng() % 64);
    case 2:
      // A whole number from -50000 to 49999 times a power of two from -20 to 19, for example 3
      // times 2^-2 = 0.75.
      return std::ldexp(static_cast<double>(rng() % 100000) - 50000,
                        static_cast<int>(rng() % 40) - 20);
    case 3:
      return words[rng() % 8];
    case 4:
      return rng() % 2 == 0;
    case 5:
      return nullptr;
    case 6: {
      json a = json::array();
      for (int i = rng() % 5; i > 0; --i) a.push_back(randomValue(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      // Up to five keys out of twenty. A repeated key overwrites the earlier one, so generated
      // text has no duplicates.
      for (int i = rng() % 6; i > 0; --i)
        o["k" + std::to_string(rng() % 20)] = randomValue(rng, depth + 1);
      return o;
    }
  }
}

TEST(DocumentParse, AgreesWithTheLibraryOnGeneratedDocuments) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    json doc = json::object();
    for (int k = 0; k < 8; ++k) doc["f" + std::to_string(k)] = randomValue(rng, 0);
    const std::string text = doc.dump();
    expectSame(parseDocument(text), json::parse(text), "$");
  }
}

// What the counting parse must give: the whole document parsed, the named
// fields taken out and counted.
json countedTheSlowWay(const std::string& text, const std::vector<std::string>& names) {
  json doc = json::parse(text);
  for (const auto& f : names) {
    // A missing field and one that is not a list both count as null, while an empty list counts as
    // 0. So {} still gains a null count for each name.
    json count = doc.contains(f) && doc[f].is_array() ? json(doc[f].size()) : json(nullptr);
    doc.erase(f);
    doc[f + "_count"] = count;
  }
  return doc;
}

TEST(DocumentParse, CountsNamedListsWithoutKeepingThem) {
  const std::vector<std::string> names = {"lines", "photos"};
  // Brackets and escaped quotes inside strings must not end a list early, and a nested "lines" is
  // left in place because just the top level is counted. In the first text lines_count is 2 and
  // photos_count is 0; in the fourth lines_count is 3.
  const char* texts[] = {
      R"({"status":"Closed","lines":[{"a":[1,2]},{"b":"x]"}],"photos":[],"n":1})",
      R"({"lines":"not a list","photos":null})",
      R"({"status":"no lines at all","nested":{"lines":[1,2,3]}})",
      R"({"lines":[[1,[2]],"a\"]",{"k":{"lines":[]}}],"tail":true})",
      R"({"esc\"aped":1,"lines":[1]})",
      R"( { "lines" : [ 1 , 2 ] , "z" : -0.5 } )",
      R"({})",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    expectSame(parseDocumentCounting(t, names), countedTheSlowWay(t, names), "$");
  }
  EXPECT_THROW(parseDocumentCounting(R"({"lines":[1,2)", names), json::parse_error);

  std::mt19937_64 rng(11);
  for (int i = 0; i < 500; ++i) {
    json doc = json::object();
    for (int k = 0; k < 6; ++k) doc["f" + std::to_string(k)] = randomValue(rng, 0);
    // Absent in about a quarter of the documents, and otherwise of any kind, so the null count is
    // exercised as well as the real one.
    if (rng() % 4 != 0) doc["lines"] = randomValue(rng, 1);
    const std::string text = doc.dump();
    expectSame(parseDocumentCounting(text, names), countedTheSlowWay(text, names), "$");
  }
}

// The library's message for a text it refuses; empty when it accepts it.
std::string libraryRefusal(const std::string& text) {
  try {
    const json accepted = json::parse(text);
    return "";
  } catch (const json::exception& e) {  // a parse error, or a number out of range
    // The message is not empty, so the empty string can stand for acceptance.
    return e.what();
  }
}

// Counting reads the counted lists only to count them: a fault in one must
// still refuse the document, with the library's own message.
TEST(DocumentParse, CountingRefusesWhatTheLibraryRefuses) {
  const std::vector<std::string> names = {"lines"};
  // Most faults lie inside the counted list; a few come after it, before it or at its colon. 1e999
  // is well-formed but too large for a double, which the library reports as out of range and not
  // as a parse error.
  const char* texts[] = {
      R"({"lines":[1,2,]})",     R"({"lines":[1 2]})",
      R"({"lines":[1,,2]})",     R"({"lines":[,]})",
      R"({"lines":[}})",         R"({"lines":[1]]})",
      R"({"lines":[[1,2]})",     R"({"lines":tru})",
      R"({"lines":nul})",        R"({"lines":01})",
      R"({"lines":[01]})",       R"({"lines":[1.]})",
      R"({"lines":[-]})",        R"({"lines":[1e999]})",
      R"({"lines":[{"a"}]})",    R"({"lines":[{"a":1,}]})",
      R"({"lines":[{1:2}]})",    R"({"lines":["\x"]})",
      R"({"lines":["\ud800"]})", R"({"lines":["\u12"]})",
      "{\"lines\":[\"a\x01\"]}", "{\"lines\":[\"\xc3\"]}",
      R"({"lines":})",           R"({"lines":[1],})",
      R"({"lines":[1]} x)",      R"({"a":[1,],"lines":[]})",
      R"({"lines" [1]})",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const std::string refusal = libraryRefusal(t);
    ASSERT_FALSE(refusal.empty()) << "the library accepts it";
    try {
      (void)parseDocumentCounting(t, names);
      ADD_FAILURE() << "accepted";
    } catch (const json::exception& e) {
      // A syntax error's message includes its position, so the counting parse must report the
      // place in the whole document, not within the list.
      EXPECT_EQ(std::string(e.what()), refusal);
    }
  }
}

// Generated documents with one byte changed: counting accepts exactly what the
// library accepts, gives the same values, and refuses with the same message.
TEST(DocumentParse, CountingAgreesWithTheLibraryOnDamagedDocuments) {
  const std::vector<std::string> names = {"lines", "photos"};
  const char damage[] = {',', '[', ']', '{', '}', '"', '\\', ':',
                         ' ', '0', '1', '-', '.', 'e', 't'};
  std::mt19937_64 rng(13);
  int refused = 0;
  for (int i = 0; i < 4000; ++i) {
    json doc = json::object();
    for (int k = 0; k < 3; ++k) doc["f" + std::to_string(k)] = randomValue(rng, 1);
    doc["lines"] = randomValue(rng, 0);
    std::string text = doc.dump();
    // The document has at least four fields, so the text is not empty and the modulus is valid.
    // The position is a byte, so the damage can split a multi-byte character.
    const size_t at = rng() % text.size();
    switch (rng() % 3) {
      case 0:
        text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, damage[rng() % sizeof damage]);
        break;
      default:
        text[at] = damage[rng() % sizeof damage];
    }
    SCOPED_TRACE(text);
    const std::string refusal = libraryRefusal(text);
    if (refusal.empty()) {
      // countedTheSlowWay can erase and add fields on an object alone; on other values the library
      // would throw.
      if (!json::parse(text).is_object()) continue;  // never stored
      expectSame(parseDocumentCounting(text, names), countedTheSlowWay(text, names), "$");
      continue;
    }
    ++refused;
    try {
      (void)parseDocumentCounting(text, names);
      ADD_FAILURE() << "accepted";
    } catch (const json::exception& e) {
      ASSERT_EQ(std::string(e.what()), refusal);
    }
  }
  EXPECT_GT(refused, 1000);  // most damage is fatal: refusals were really tried
}

}  // namespace
}  // namespace harvella::api
