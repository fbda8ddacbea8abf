// Repeated rows bound from one declaration: the fields of a row struct, each
// posted once per row.
#include "pages/form_binding.h"

#include <gtest/gtest.h>

namespace harvella::web {
namespace {

// Each member has a default, so a row can start from an empty Line and be filled field by field.
struct Line {
  std::string item_id{};
  double quantity = 0;
  bool added = false;
  std::string note{};
};
// The names listed here are also the names of the posted fields, so a new member must be added to
// the list to be bound.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Line, item_id, quantity, added, note)

http::Request posted(std::vector<std::pair<std::string, std::string>> fields) {
  http::Request q;
  for (auto& [k, v] : fields) q.params.emplace(k, v);
  return q;
}

// Rows are formed by position: the second quantity belongs to the second item_id. The unrelated
// field is ignored and does not upset the count.
TEST(BindRows, EachRowTakesTheNthValueOfEveryField) {
  const auto rows = bindRows<Line>(posted({{"item_id", "milk"},
                                           {"quantity", "2.5"},
                                           {"added", "0"},
                                           {"note", ""},
                                           {"item_id", "sugar"},
                                           {"quantity", "lots"},
                                           {"added", "1"},
                                           {"note", " came anyway "},
                                           {"unrelated", "x"}}),
                                   "review");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].item_id, "milk");
  EXPECT_EQ(rows[0].quantity, 2.5);
  EXPECT_FALSE(rows[0].added);
  EXPECT_EQ(rows[1].item_id, "sugar");
  EXPECT_EQ(rows[1].quantity, 0);  // not a number: the row's own check refuses it
  EXPECT_TRUE(rows[1].added);
  EXPECT_EQ(rows[1].note, " came anyway ");  // texts as posted
}

// With unequal counts the Nth values no longer belong together, and a note could land on the wrong
// row, so nothing is bound at all.
TEST(BindRows, AFieldMissingFromSomeRowsRefusesTheWholeForm) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  // In the first case three fields come twice and note once; in the other two a field is absent
  // altogether, once item_id itself.
  const std::vector<Case> cases = {
      {"a row without its note",
       {{"item_id", "a"},
        {"quantity", "1"},
        {"added", "0"},
        {"note", ""},
        {"item_id", "b"},
        {"quantity", "1"},
        {"added", "0"}}},
      {"a note without its row", {{"note", "x"}}},
      {"the first field short", {{"quantity", "1"}, {"added", "0"}, {"note", ""}}},
  };
  for (const auto& c : cases) {
    try {
      bindRows<Line>(posted(c.fields), "waste");
      // Reached only if bindRows returned without throwing, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.name << ": bound";
    } catch (const UserError& e) {
      // The second argument of bindRows, here "waste", is the form name shown in the message.
      EXPECT_STREQ(e.what(), "The waste form is incomplete. Reload the page and try again.")
          << c.name;
    }
  }
  // No field of the row at all is a form with zero rows, not an incomplete one.
  EXPECT_TRUE(bindRows<Line>(posted({{"unrelated", "x"}}), "waste").empty());
}

}  // namespace
}  // namespace harvella::web
