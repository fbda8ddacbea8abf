/*
 * Renders templates through CompiledTemplate and compares the exact text or the error thrown.
 * Cases sit in tables: a loop compiles or renders one row at a time, and SCOPED_TRACE names the
 * row that fails. The number check is a setting held outside the templates, so tests that print
 * raw doubles hold a NumberCheck that turns it off, and the one that expects UnformattedNumber
 * holds one that turns it on. It has to be created before the first render. The remaining tests
 * print texts only and work with either setting.
 */
#include "server/mustache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace harvella::web {
namespace {

using nlohmann::json;

struct Case {
  const char* what;
  const char* tmpl;
  const char* view;
  const char* expected;
};

// Sets the number check for one test and puts it back afterwards.
class NumberCheck {
 public:
  // The old setting is read in the initializer list, before the body overwrites it; swapping the
  // two would save the new value and restore nothing. Give the object a name, because an unnamed
  // temporary would restore the setting at the end of its own statement.
  explicit NumberCheck(bool on) : before_(numberCheckOn()) { setNumberCheck(on); }
  // Runs on early returns and exceptions too, so one failing test does not change the setting for
  // the next.
  ~NumberCheck() { setNumberCheck(before_); }

 private:
  bool before_;
};

TEST(Mustache, RendersTheTable) {
  const NumberCheck off(false);  // the table prints a few doubles as they are
  // False, null, a missing name and an empty list skip a section, while 0 and the empty string
  // render it once. Where a tag stands alone but its section is skipped, the two spaces before the
  // opening tag and the newline after the closing tag remain, which gives a line holding two
  // spaces.
  const Case cases[] = {
      // values
      {"text is escaped", "<p>{{t}}</p>", R"({"t":"a & b < c > \"d\" 'e'"})",
       "<p>a &amp; b &lt; c &gt; &quot;d&quot; &apos;e&apos;</p>"},
      {"triple braces and & leave it as is", "{{{t}}}|{{& t}}", R"({"t":"<b>"})", "<b>|<b>"},
      {"numbers", "{{i}} {{f}} {{w}} {{n}}", R"({"i":-3,"f":2.5,"w":4.0,"n":18446744073709551615})",
       "-3 2.5 4 18446744073709551615"},
      {"booleans, null, objects and lists print nothing", "[{{t}}{{f}}{{z}}{{o}}{{l}}]",
       R"({"t":true,"f":false,"z":null,"o":{"a":1},"l":[1]})", "[]"},
      {"a missing name prints nothing", "[{{nope}}]", "{}", "[]"},
      {"names are trimmed", "{{ t }}", R"({"t":"x"})", "x"},
      // lookups
      {"dotted names", "{{a.b.c}}", R"({"a":{"b":{"c":"deep"}}})", "deep"},
      {"inner levels first, then outward", "{{#o}}{{x}} {{y}}{{/o}}",
       R"({"x":"outer","y":"Y","o":{"x":"inner"}})", "inner Y"},
      {"a present null hides the outer name", "{{#o}}[{{x}}]{{/o}}",
       R"({"x":"outer","o":{"x":null}})", "[]"},
      {"a dotted name resolves within one level", "{{#o}}{{a.b}}{{/o}}",
       R"({"a":{"b":"outer"},"o":{"a":{"c":1}}})", "outer"},
      {"the dot is the current element", "{{#l}}<{{.}}>{{/l}}", R"({"l":["a",1,"&"]})",
       "<a><1><&amp;>"},
      // sections
      {"lists repeat", "{{#l}}{{n}},{{/l}}", R"({"l":[{"n":1},{"n":2}]})", "1,2,"},
      {"false values skip", "{{#a}}A{{/a}}{{#b}}B{{/b}}{{#c}}C{{/c}}{{#d}}D{{/d}}",
       R"({"a":false,"b":null,"c":[]})", ""},
      {"true values render once", "{{#a}}A{{/a}}{{#s}}S{{/s}}{{#z}}Z{{/z}}{{#e}}E{{/e}}",
       R"({"a":true,"s":"x","z":0,"e":""})", "ASZE"},
      {"inverted sections", "{{^a}}A{{/a}}{{^b}}B{{/b}}{{^c}}C{{/c}}{{^d}}D{{/d}}{{^e}}E{{/e}}",
       R"({"a":false,"b":null,"c":[],"e":"x"})", "ABCD"},
      {"nested lists", "{{#rows}}[{{#cells}}{{v}}{{/cells}}]{{/rows}}",
       R"({"rows":[{"cells":[{"v":1},{"v":2}]},{"cells":[]}]})", "[12][]"},
      {"comments and unknown partials vanish", "a{{! note }}b{{> missing}}c", "{}", "abc"},
      // whitespace
      {"a section tag alone on its line leaves no line",
       "<ul>\n  {{#l}}\n  <li>{{.}}</li>\n  {{/l}}\n</ul>\n", R"({"l":["a","b"]})",
       "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>\n"},
      {"an inverted tag alone on its line too", "a\n{{^l}}\nnone\n{{/l}}\nb", R"({"l":[]})",
       "a\nnone\nb"},
      {"a skipped section keeps the blank remainder", "a\n  {{#no}}\n  x\n  {{/no}}\nb", "{}",
       "a\n  \nb"},
      {"a line with text beside a tag stays", "<b>{{#y}}yes{{/y}}</b>\n", R"({"y":true})",
       "<b>yes</b>\n"},
      {"a variable that renders empty keeps its line", "a\n  {{nothing}}\nb", "{}", "a\n  \nb"},
      {"carriage returns are kept", "a\r\n{{#y}}\r\nb\r\n{{/y}}\r\n", R"({"y":true})",
       "a\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CompiledTemplate(c.tmpl).render(json::parse(c.view)), c.expected);
  }
}

// Every number a view can hold prints something defined: integers of any
// size JSON keeps, doubles beyond a 64-bit integer, infinities and NaN (which
// a view built in C++ can hold, though JSON text cannot).
TEST(Mustache, PrintsEveryNumber) {
  const NumberCheck off(false);
  const double inf = std::numeric_limits<double>::infinity();
  // Edges of the integer range: 18446744073709551616 is one past the largest unsigned 64-bit
  // value, so the parser keeps it as a double. -0x1p63 still fits a signed 64-bit integer and
  // prints in full, 0x1p63 does not and prints with an exponent. 9007199254740993.0 is already
  // rounded to ...992 when the literal is read.
  const std::pair<json, const char*> cases[] = {
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {json::parse("18446744073709551616"), "1.8446744073709552e+19"},  // a double to JSON
      {-0x1p63, "-9223372036854775808"},
      {0x1p63, "9.223372036854776e+18"},
      {9007199254740993.0, "9007199254740992"},
      {-0.0, "0"},
      {1e22, "1e+22"},
      {-1.5e300, "-1.5e+300"},
      {2.5000000001, "2.5000000001"},
      {5e-324, "5e-324"},
      {inf, ""},
      {-inf, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  // The bar separates the escaped form from the raw one; both must print a number alike.
  const CompiledTemplate t("[{{n}}|{{{n}}}]");
  for (const auto& [n, expected] : cases) {
    SCOPED_TRACE(n.dump());
    EXPECT_EQ(t.render(json{{"n", n}}), "[" + std::string(expected) + "|" + expected + "]");
  }
}

TEST(Mustache, TheNumberCheckRefusesRawDoubles) {
  const NumberCheck on(true);
  // Nothing separates the rows, so the expected text runs together: 3 from 3.0, then -4, the text
  // 2.5 and 18446744073709551615.
  const CompiledTemplate t("{{#rows}}{{row.qty}}{{/rows}}");
  // Whole numbers, integers and texts pass.
  EXPECT_EQ(
      t.render(json::parse(R"({"rows":[{"row":{"qty":3.0}},{"row":{"qty":-4}},)"
                           R"({"row":{"qty":"2.5"}},{"row":{"qty":18446744073709551615}}]})")),
      "3-42.518446744073709551615");
  const double inf = std::numeric_limits<double>::infinity();
  for (const json& raw : {json(2.5000000001), json(1e22), json(-0.5), json(inf), json(-inf),
                          json(std::numeric_limits<double>::quiet_NaN())}) {
    SCOPED_TRACE(raw.dump());
    try {
      // The value sits under a dotted name, so the error can be checked for the whole tag as
      // written, braces included. ADD_FAILURE is reached only when render returns, and it lets the
      // loop go on to the next value.
      t.render(json{{"rows", {{{"row", {{"qty", raw}}}}}}});
      ADD_FAILURE() << "printed";
    } catch (const UnformattedNumber& e) {
      EXPECT_NE(std::string(e.what()).find("{{row.qty}}"), std::string::npos) << e.what();
    }
  }
  const CompiledTemplate raw("{{{.}}}");
  // The view itself is the number here, so the check must also cover the dot and triple braces.
  EXPECT_THROW(raw.render(json(0.1)), UnformattedNumber);
}

TEST(Mustache, HtmlTemplatesDropTheIndentationOfTheirLines) {
  const CompiledTemplate html(
      "<ul>\n  {{#l}}\n\t <li>{{.}} and  {{.}}</li>\n  {{/l}}\n</ul>\n  {{v}}\r\n  x",
      CompiledTemplate::DropIndentation{});
  // Only the start of each line loses spaces and tabs: those within a line and
  // those a value brings stay, and section lines still vanish whole.
  EXPECT_EQ(html.render(json::parse(R"({"l":["a","b"],"v":"  kept"})")),
            "<ul>\n<li>a and  a</li>\n<li>b and  b</li>\n</ul>\n  kept\r\nx");
}

TEST(Mustache, RefusesBrokenTemplates) {
  const std::pair<const char*, const char*> cases[] = {
      {"{{#a}}x", "Unclosed section \"a\""}, {"x{{/a}}", "Unopened section \"a\""},
      {"{{#a}}{{/b}}", "closed by \"b\""},   {"{{name", "Unclosed tag at 0"},
      {"{{=<% %>=}}", "Custom delimiters"},
  };
  for (const auto& [tmpl, message] : cases) {
    SCOPED_TRACE(tmpl);
    try {
      // Compiling alone must throw, with no render call. The braces matter: with parentheses this
      // statement would declare a variable named tmpl instead of building a template from it.
      CompiledTemplate{tmpl};
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(Mustache, OneTemplateRendersManyViewsAndAppends) {
  const CompiledTemplate t("{{#l}}{{.}}{{/l}}\n");
  std::string out = "head:";
  t.renderTo(json::parse(R"({"l":["a"]})"), out);
  // The second call must leave the first result in place, and nothing of the first view may reach
  // it.
  t.renderTo(json::parse(R"({"l":["b","c"]})"), out);
  EXPECT_EQ(out, "head:a\nbc\n");
}

TEST(Mustache, SlotsPlaceMarkupWithoutTheView) {
  const CompiledTemplate t("<main>{{{content}}}</main>{{content}}|{{{other}}}");
  const std::string html = "<p>a & b</p>";
  // The slot wins over a view value of its name; double braces still read the
  // view, escaped; other triple-brace tags read the view.
  EXPECT_EQ(
      t.render(json::parse(R"({"content":"<i>view</i>","other":"<b>"})"), {{"content", html}}),
      "<main><p>a & b</p></main>&lt;i&gt;view&lt;/i&gt;|<b>");
}

}  // namespace
}  // namespace harvella::web
