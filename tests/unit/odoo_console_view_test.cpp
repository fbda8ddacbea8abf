// The ERP screens' views: the key never reaches a page, a failed or timed-out
// run says what the screen says, and an empty preview cannot be applied.
#include "pages/admin/odoo_console_view.h"

#include <gtest/gtest.h>

namespace harvella::web {
namespace {

using nlohmann::json;

// The view is built twice: from the stored connection alone, and with a submitted form and a field
// error on top of it. Both results go through the same checks.
TEST(OdooConsoleView, TheKeyIsNeverShownOnlyWhetherOneIsSet) {
  erp::ErpConnection stored;
  stored.baseUrl = "https://erp.example.com";
  stored.apiKey = "sk-very-secret";
  // The lambda runs in place so that the form is still alive while erpSettingsView reads it
  // through the pointer.
  for (const json& v : {erpSettingsView(stored), [&] {
                          erp::ErpSettingsForm posted{"https://x", "db", "me",
                                                      "typed-key", "5",  "9"};
                          return erpSettingsView(stored, &posted, {{"database", "Enter"}});
                        }()}) {
    // Searching the whole dump catches the key in whatever field it turns up. The word is only a
    // fragment of the stored key, so a partly masked key fails too.
    EXPECT_EQ(v.dump().find("secret"), std::string::npos);
    EXPECT_EQ(v.dump().find("typed-key"), std::string::npos);
    EXPECT_EQ(v["key_set"], true);
  }
}

TEST(OdooConsoleView, AutoMatchStatesSayWhatHappened) {
  struct Case {
    const char* name;
    json result;
    bool dryRun;
    const char* key;
    const char* text;  // the start of the field shown
  };
  // The timed-out rows carry an error text as well, and the timeout sentence has to win over it.
  // Its wording depends on dryRun, because an apply may already have changed something.
  const Case cases[] = {
      {"timed-out preview",
       {{"ok", false}, {"error", "x"}, {"timed_out", true}},
       true,
       "error",
       "Reading Odoo took too long."},
      {"timed-out apply",
       {{"ok", false}, {"error", "x"}, {"timed_out", true}},
       false,
       "error",
       "Apply took too long. Some mappings may have landed"},
      {"failure without text", {{"ok", false}}, true, "error", "Preview failed"},
      {"failed apply",
       {{"ok", false}, {"error", "The ERP refused: Access Denied"}},
       false,
       "error",
       "The ERP refused: Access Denied"},
      {"done",
       {{"ok", true}, {"matched_count", 3}, {"updated_count", 3}},
       false,
       "done_text",
       "Mapped 3 SKUs to Odoo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json v = autoMatchView(c.result, c.dryRun, false);
    // rfind from position 0 returns 0 only when the field starts with the text. A missing field
    // reads as "" and fails the check.
    EXPECT_EQ(v.value(c.key, "").rfind(c.text, 0), 0u) << v.dump();
  }
  // A successful preview with no match: ok is true, yet applying must stay off.
  const json empty = autoMatchView(
      {{"ok", true}, {"matched_count", 0}, {"total_skus", 4}, {"total_odoo_products", 9}}, true,
      false);
  EXPECT_EQ(empty["can_apply"], false);
  EXPECT_EQ(empty["nothing_matched"], true);
  EXPECT_EQ(empty["source"], "Source: 4 active SKUs × 9 Odoo products.");
  const json some = autoMatchView(
      {{"ok", true},
       {"matched_count", 2},
       {"ambiguous", json::array({{{"code", "LID"}, {"candidates", {{{"id", 4}}, {{"id", 7}}}}}})}},
      true, false);
  EXPECT_EQ(some["apply_label"], "Apply (2)");
  EXPECT_EQ(some["ambiguous"][0], "LID → 2 candidates: #4, #7");
}

TEST(OdooConsoleView, AMappingRowShowsTheDefaultCodeOrTheSkuCode) {
  // Without a sku_type the row reads "simple direct"; a stored type has its underscore shown as a
  // space.
  const json unmapped = mappingRowView({{"id", "s"}, {"sales_sku_code", "LATTE"}}, true);
  EXPECT_EQ(unmapped["odoo_id"], nullptr);
  EXPECT_EQ(unmapped["default_code"], "LATTE");
  EXPECT_EQ(unmapped["type"], "simple direct");
  const json mapped = mappingRowView({{"id", "s"},
                                      {"sales_sku_code", "LATTE"},
                                      {"odoo_product_id", 12},
                                      {"odoo_default_code", "L-12"},
                                      {"sku_type", "combo_bundle"}},
                                     false);
  EXPECT_EQ(mapped["odoo_id"], "12");
  EXPECT_EQ(mapped["default_code"], "L-12");
  EXPECT_EQ(mapped["mapped"], true);
  EXPECT_EQ(mapped["type"], "combo bundle");
}

}  // namespace
}  // namespace harvella::web
