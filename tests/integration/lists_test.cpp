// Lists read one page in SQL: search over several fields, filters that need
// OR and NOT, links to another table, case-blind sorting, paging and the
// total count, on both engines.
#include <gmock/gmock.h>

#include "api/records.h"
#include "fixtures.h"
#include "pages/audit/audit_view.h"
#include "pages/master/items_view.h"

namespace harvella::testing {
namespace {

using api::Records;

// Tests build a web::ItemFilters, and codesOf sends it through web::itemsQuery and Records::page,
// so the filter translation and the SQL that runs it are checked together on each engine.
class ListQueryTest : public EngineTest {
 protected:
  // Keys in `extra` overwrite the defaults. Left out, it is a JSON null, which update() would
  // reject, hence the is_object() check.
  std::string anItem(const std::string& code, const std::string& name, Json extra = {}) {
    Json row = {{"item_code", code}, {"name_en", name}, {"unit", "Pcs"}};
    if (extra.is_object()) row.update(extra);
    return db().table("items").create(row)["id"];
  }
  // Codes come back in page order, so comparing the vectors checks the sort as well as the filter.
  // `total` may be null; it receives the size of the whole match, not of this page.
  std::vector<std::string> codesOf(const web::ItemFilters& f, int64_t* total = nullptr) {
    auto page = db().readOnly("items.page",
                              [&](Records& r) { return r.page("items", web::itemsQuery(f)); });
    if (total) *total = page.total;
    std::vector<std::string> out;
    for (const auto& row : page.rows) out.push_back(row["item_code"]);
    return out;
  }
};

TEST_P(ListQueryTest, ItemFiltersRunInSqlWithTheSameRules) {
  const std::string latte = anItem("ST-010", "Oat Latte");
  anItem("st-002", "Milk 100% fresh", {{"category", "Dairy"}});
  anItem(
      "CK-003", "Cookie Box",
      {{"is_packed", true}, {"pieces_per_pack", 40}, {"pack_unit", "Box"}, {"category", "Bakery"}});
  // Flagged as packed but with a size of 0, so the rule counts it as loose: the "packed" case
  // leaves it out and the "loose" case expects it.
  anItem("CK-004", "Half-set pack",
         {{"is_packed", true}, {"pieces_per_pack", 0}, {"pack_unit", "Box"}});
  anItem("ST-005", "\u062d\u0644\u064a\u0628 latte", {{"name_ar", "\u062d\u0644\u064a\u0628"}});
  // The link is kept on the sales_sku row and not on the item, so the linked and unlinked filters
  // have to look into that table.
  db().table("sales_sku").create({{"sales_sku_code", "SKU-1"}, {"linked_item_id", latte}});

  using F = std::string web::ItemFilters::*;
  // The member pointer lets one table drive different filters; the fields it doesn't name keep
  // their defaults.
  struct Case {
    const char* name;
    F field;  // the one filter set, to `value`
    const char* value;
    std::vector<std::string> codes;
  };
  // The expected order tells a case-blind sort from a byte sort, which would put "st-002" after
  // "ST-010". " LATTE " also needs its spaces trimmed, since "Oat Latte" has none at its end. With
  // the underscore as a wildcard, "st_0" would match st-002, ST-005 and ST-010 instead of nothing.
  const Case cases[] = {
      {"all, code order without regard to case",
       &web::ItemFilters::q,
       "",
       {"CK-003", "CK-004", "st-002", "ST-005", "ST-010"}},
      {"search is case-blind over code and names",
       &web::ItemFilters::q,
       " LATTE ",
       {"ST-005", "ST-010"}},
      {"search by code", &web::ItemFilters::q, "ck-00", {"CK-003", "CK-004"}},
      {"arabic name", &web::ItemFilters::q, "\u062d\u0644\u064a\u0628", {"ST-005"}},
      {"wildcards match themselves", &web::ItemFilters::q, "100%", {"st-002"}},
      {"underscore is no wildcard", &web::ItemFilters::q, "st_0", {}},
      {"packed needs a size and a unit", &web::ItemFilters::pack, "packed", {"CK-003"}},
      {"loose includes items without the flag",
       &web::ItemFilters::pack,
       "loose",
       {"CK-004", "st-002", "ST-005", "ST-010"}},
      {"linked to a SKU", &web::ItemFilters::sku, "linked", {"ST-010"}},
      {"not linked", &web::ItemFilters::sku, "unlinked", {"CK-003", "CK-004", "st-002", "ST-005"}},
      {"category", &web::ItemFilters::category, "Dairy", {"st-002"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web::ItemFilters f;
    f.*c.field = c.value;
    EXPECT_EQ(codesOf(f), c.codes);
  }
  web::ItemFilters byName;
  byName.sort = "name_en";
  byName.desc = true;
  auto latin = codesOf(byName);  // where Arabic sorts depends on the collation
  // The other four names are Latin, so their descending order is the same on both engines: Oat
  // Latte, Milk, Half-set pack, Cookie Box.
  std::erase(latin, "ST-005");
  EXPECT_EQ(latin, (std::vector<std::string>{"ST-010", "st-002", "CK-004", "CK-003"}));
}

TEST_P(ListQueryTest, PagesCountTheWholeListAndNeverOverlap) {
  for (int i = 0; i < 123; ++i) {
    char code[16];
    // Zero padding makes text order equal number order: IT-009 comes before IT-010.
    std::snprintf(code, sizeof code, "IT-%03d", i);
    anItem(code, "Item");
  }
  std::set<std::string> seen;
  for (int64_t page = 1; page <= 3; ++page) {
    int64_t total = 0;
    web::ItemFilters f;
    f.page = page;
    auto codes = codesOf(f, &total);
    EXPECT_EQ(total, 123);
    // 123 rows at 50 a page give 50, 50 and 23, while the total stays 123 on each page.
    EXPECT_EQ(codes.size(), page < 3 ? 50u : 23u);
    // insert() reports false for a code already seen. Together with the final size of 123, this
    // shows that no row is repeated or skipped between pages.
    for (const auto& c : codes) EXPECT_TRUE(seen.insert(c).second) << c << " on two pages";
  }
  EXPECT_EQ(seen.size(), 123u);
  web::ItemFilters past;
  // A page past the end gives an empty list, not an error or the last page again.
  past.page = 9;
  EXPECT_TRUE(codesOf(past).empty());
}

TEST_P(ListQueryTest, AuditSearchFindsRowsByAnyFieldOrTheirPerson) {
  // Each entry gets its own time, as the expected lists below rely on newest first.
  auto entry = [&](const std::string& email, const std::string& module, const std::string& at) {
    db().table("audit_log")
        .create(
            {{"user_email", email}, {"module", module}, {"action", "update"}, {"action_at", at}});
  };
  entry("sara@x.test", "Branches", "2026-01-01T10:00:00Z");
  entry("omar@x.test", "Users", "2026-01-02T10:00:00Z");
  entry("omar@x.test", "Items", "2026-01-03T10:00:00Z");
  // `people` holds the e-mails of persons whose names matched; their rows are found in addition to
  // those that match `q` itself.
  auto search = [&](const std::string& q, std::vector<std::string> people) {
    auto page = db().readOnly(
        "audit", [&](Records& r) { return r.page("audit_log", web::auditQuery(q, people, 1)); });
    std::vector<std::string> modules;
    for (const auto& row : page.rows) modules.push_back(row["module"]);
    return modules;
  };
  EXPECT_EQ(search("", {}), (std::vector<std::string>{"Items", "Users", "Branches"}));
  EXPECT_EQ(search("OMAR", {}), (std::vector<std::string>{"Items", "Users"}));
  EXPECT_EQ(search("branch", {}), (std::vector<std::string>{"Branches"}));
  // "Sara Ahmed" is only in the directory: found through her e-mail.
  EXPECT_EQ(search("ahmed", {"sara@x.test"}), (std::vector<std::string>{"Branches"}));
  EXPECT_TRUE(search("nobody", {}).empty());

  // A search matching more than the count's limit says so instead of
  // counting the whole log.
  for (int i = 0; i < 60; ++i) entry("bulk@x.test", "Bulk", "2025-01-01T00:00:00Z");
  auto query = web::auditQuery("bulk", {}, 1);
  // 55 is below the 60 matching rows, so counting stops there and the total becomes a lower bound.
  // The page itself still holds its full 50 rows.
  query.countLimit = 55;
  auto capped = db().readOnly("audit", [&](Records& r) { return r.page("audit_log", query); });
  EXPECT_EQ(capped.rows.size(), 50u);
  EXPECT_EQ(capped.total, 55);
  EXPECT_TRUE(capped.totalIsAtLeast);
  // With room for more than 60 the count finishes, and the total is exact.
  query.countLimit = 100;
  auto exact = db().readOnly("audit", [&](Records& r) { return r.page("audit_log", query); });
  EXPECT_EQ(exact.total, 60);
  EXPECT_FALSE(exact.totalIsAtLeast);
}

TEST_P(ListQueryTest, UserSearchCoversNamesAndEmail) {
  db().table("users").create({{"email", "sara@x.co"}, {"full_name", "Sara M"}});
  // This user has no full_name and the other no display_name, so a match in one field must be
  // enough even when another is absent.
  db().table("users").create({{"email", "omar@x.co"}, {"display_name", "Boss"}});
  auto search = [&](const std::string& q) {
    auto page = db().readOnly("users", [&](Records& r) {
      return r.page(
          "users",
          {.sort = "email", .limit = 50, .search = {{"full_name", "display_name", "email"}, q}});
    });
    std::vector<std::string> emails;
    for (const auto& row : page.rows) emails.push_back(row["email"]);
    return emails;
  };
  EXPECT_EQ(search("boss"), (std::vector<std::string>{"omar@x.co"}));
  EXPECT_EQ(search("SARA m"), (std::vector<std::string>{"sara@x.co"}));
  // Both match, and omar comes first although created last, because the rows are sorted by e-mail.
  EXPECT_EQ(search("@x.co"), (std::vector<std::string>{"omar@x.co", "sara@x.co"}));
  EXPECT_TRUE(search("nobody").empty());
}

HARVELLA_BOTH_ENGINES(ListQueryTest);

}  // namespace
}  // namespace harvella::testing
