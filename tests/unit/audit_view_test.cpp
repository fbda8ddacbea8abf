/*
 * Checks how stored audit rows become what the audit page shows: search matching, column texts,
 * the person block, paging and the final HTML. anEntry builds a complete row, and a test overrides
 * just the fields it is about. Two small lookups, users by e-mail and branches by id, are shared
 * by the tests and never changed. The last test takes the whole path, from rows through
 * auditLogView to the rendered template, because escaping shows only in the output.
 */
#include "pages/audit/audit_view.h"

#include <gtest/gtest.h>

#include "server/templates.h"

namespace harvella::web {
namespace {

using nlohmann::json;

// The given fields replace defaults of the same name. A null value is stored as null and does not
// remove the key, which is how the row with null notes is made. Anything that isn't an object is
// ignored, so the defaults stay.
json anEntry(const json& fields = json::object()) {
  json row = {{"id", "a1"},
              {"user_email", "sara@harvella.sa"},
              {"user_full_name", "Sara al Harbi"},
              {"user_role", "area_manager"},
              {"module", "Orders"},
              {"action", "approve"},
              {"entity_name", "Order"},
              {"reference_number", "SO-20260426-0007"},
              {"branch_id", "b-olaya"},
              {"branch_name", "Olaya Boulevard"},
              {"branch_code", "OLY"},
              {"old_value_summary", "Pending Area Manager Review"},
              {"new_value_summary", "Approved by Area Manager"},
              {"notes", "looks fine"},
              {"action_at", "2026-04-26T12:48:00.000Z"}};
  if (fields.is_object()) row.update(fields);
  return row;
}

// Sara is missing here, so her name and role can come only from the row. Omar is listed, which
// lets tests tell the directory's values from the row's.
const UsersByEmail kUsers = usersByEmail(json::array({
    {{"email", "omar@harvella.sa"}, {"full_name", "Omar Farouk"}, {"app_role", "store_manager"}},
}));
const BranchesById kBranches = branchesById(json::array({
    {{"id", "b-olaya"}, {"name", "Olaya Boulevard"}, {"code", "OLY"}},
}));

TEST(AuditViewTest, SearchMatchesTheListedFieldsWithoutCase) {
  const json sara = anEntry();
  const json omar = anEntry({{"user_email", "omar@harvella.sa"}, {"user_full_name", ""}});
  struct Case {
    // A reference, so the rows must outlive the table; both are locals declared above it.
    const json& row;
    std::string q;
    bool match;
  };
  // Blank or space-only text matches every row, and spaces around a term are ignored. Omar's row
  // has its own name blanked, so farouk can be found only through the directory.
  const Case cases[] = {
      {sara, "", true},
      {sara, "   ", true},
      {sara, "olaya boulevard", true},
      {sara, "  OLAYA  ", true},
      {sara, "SARA@", true},
      {sara, "al harbi", true},
      {sara, "orders", true},
      {sara, "APPROVE", true},
      {sara, "so-20260426", true},
      {sara, "oly", false},               // the branch code is not searched
      {sara, "Approved by Area", false},  // summaries are not searched
      {sara, "looks fine", false},
      {sara, "Malqa", false},
      {omar, "farouk", true},  // the directory's name when the row has none
      {omar, "sara", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auditRowMatches(c.row, kUsers, c.q), c.match) << c.row["user_email"] << " / " << c.q;
}

TEST(AuditViewTest, RowColumns) {
  struct Case {
    const char* what;
    json fields;
    std::string role, branch, summary, reference, email;
  };
  // An unknown role such as auditor_x is shown as it is, and an empty branch code drops the
  // brackets. In the third case branch_id still points to a branch the lookup knows, yet an empty
  // branch_name gives a dash: this column does not fall back to the lookup.
  const Case cases[] = {
      {"complete entry", json::object(), "Area Manager", "Olaya Boulevard (OLY)",
       "Approved by Area Manager", "SO-20260426-0007", "sara@harvella.sa"},
      {"no new summary: the notes",
       {{"new_value_summary", ""}, {"branch_code", ""}, {"user_role", "auditor_x"}},
       "auditor_x",
       "Olaya Boulevard",
       "looks fine",
       "SO-20260426-0007",
       "sara@harvella.sa"},
      {"nothing to show",
       {{"new_value_summary", ""},
        {"notes", nullptr},
        {"branch_name", ""},
        {"user_role", ""},
        {"reference_number", ""},
        {"user_email", ""}},
       "—",
       "—",
       "—",
       "—",
       "—"},
      {"written without a user",
       {{"user_email", "system"}, {"user_role", "system"}},
       "system",
       "Olaya Boulevard (OLY)",
       "Approved by Area Manager",
       "SO-20260426-0007",
       "system"},
  };
  for (const auto& c : cases) {
    json v = auditRowView(anEntry(c.fields), kUsers, kBranches);
    // Times are stored in UTC and shown three hours ahead: 12:48 becomes 03:48 pm.
    EXPECT_EQ(v["time"], "26 Apr 2026, 03:48 pm") << c.what;
    EXPECT_EQ(v["role"], c.role) << c.what;
    EXPECT_EQ(v["branch"], c.branch) << c.what;
    EXPECT_EQ(v["summary"], c.summary) << c.what;
    EXPECT_EQ(v["reference"], c.reference) << c.what;
    EXPECT_EQ(v["email"], c.email) << c.what;
    EXPECT_EQ(v["action"], "approve") << c.what;
  }
}

TEST(AuditViewTest, PerformedByUsesTheRowAsFallback) {
  json sara = auditRowView(anEntry(), kUsers, kBranches)["actor"];
  EXPECT_EQ(sara["name"], "Sara al Harbi");
  EXPECT_EQ(sara["secondary"], "Area Manager · Olaya Boulevard (OLY)");
  EXPECT_EQ(sara["compact"], true);

  // The row says area manager and the directory says store manager, so the text below shows which
  // one is used.
  json omar = auditRowView(anEntry({{"user_email", "omar@harvella.sa"},
                                    {"user_full_name", ""},
                                    {"user_role", "area_manager"}}),
                           kUsers, kBranches)["actor"];
  EXPECT_EQ(omar["name"], "Omar Farouk");
  EXPECT_EQ(omar["secondary"], "Store Manager · Olaya Boulevard (OLY)") << "directory role wins";

  json system = auditRowView(
      anEntry({{"user_email", "system"}, {"user_full_name", ""}, {"user_role", "system"}}), kUsers,
      kBranches)["actor"];
  // The flag marks entries written without a person, so the template need not compare e-mails.
  EXPECT_EQ(system["system"], true);
}

TEST(AuditViewTest, ListKeepsOrderPagesAndEscapes) {
  // The second row has no new_value_summary, so its summary falls back to the notes. Without that,
  // the script text would never reach the summary column and the escaping check would prove
  // nothing.
  std::vector<json> rows = {
      anEntry({{"id", "1"}, {"branch_name", "Olaya Boulevard"}}),
      anEntry({{"id", "3"},
               {"branch_name", "OLAYA north"},
               {"notes", "<script>x</script>"},
               {"new_value_summary", ""}}),
  };
  // The 120 is the total over all pages. With 50 to a page that makes three pages, and page 2
  // covers 51 to 100 although only two rows are passed, so the range must come from the total and
  // the page number.
  json olaya = auditLogView({rows, 120}, kUsers, kBranches, " olaya ", 2);
  ASSERT_EQ(olaya["rows"].size(), 2u);
  EXPECT_EQ(olaya["rows"][0]["id"], "1");
  EXPECT_EQ(olaya["rows"][1]["id"], "3");
  // The text is kept as typed, while the link query below uses the trimmed form.
  EXPECT_EQ(olaya["q"], " olaya ");
  EXPECT_EQ(olaya["query"], "q=olaya");
  // Page 2 of 3 links both ways and keeps the search.
  EXPECT_EQ(olaya["pager"]["from"], 51);
  EXPECT_EQ(olaya["pager"]["to"], 100);
  // The link to page 1 carries no page parameter.
  EXPECT_EQ(olaya["pager"]["prev_href"], "/audit?q=olaya");
  EXPECT_EQ(olaya["pager"]["next_href"], "/audit?q=olaya&page=3");

  json none = auditLogView({}, kUsers, kBranches, "riyadh park", 1);
  EXPECT_EQ(none["empty"], true);
  EXPECT_NE(render("pages/audit/audit", none).find("No audit records"), std::string::npos);

  const std::string html = render("pages/audit/audit", olaya);
  EXPECT_NE(html.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"hv-pill\">approve</span>"), std::string::npos);
}

}  // namespace
}  // namespace harvella::web
