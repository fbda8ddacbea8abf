// The report files as the report screen hands them out: the type, the
// attachment name on the Riyadh date and the bytes of each format.
#include <gmock/gmock.h>

#include "base/errors.h"
#include "base/saudi_time.h"
#include "fixtures.h"
#include "lib/exports/csv.h"
#include "pages/documents/documents.h"
#include "server/app.h"
#include "server/assets.h"

namespace harvella::testing {
namespace {

std::string header(const http::Response& res, const std::string& name) {
  for (const auto& [k, v] : res.headers)
    if (k == name) return v;
  return {};
}

TEST(ReportExports, EachFormatIsAnAttachmentNamedOnTheRiyadhDate) {
  // 01:30 in Riyadh, still the day before in UTC.
  ScopedClock clock(*parseBackendTimestamp("2026-04-26T22:30:00Z"));
  TestDatabase database(Engine::Sqlite);
  Settings s;
  s.dataDir = database.dataDir();
  s.databaseUrl = database.url();
  s.fastHashing = true;
  App app(s);
  web::Assets assets({});
  const Json viewer = {{"email", "admin@x.test"}, {"app_role", "admin"}};

  exports::ReportHead head{.key = "waste_by_item", .title = "Waste by Item"};
  head.columns = {{"item", "Item"}, {"qty", "Qty", exports::ColumnKind::Number}};
  const std::vector<exports::ReportRow> rows = {{{.text = "12\" Tray"}, {.text = "-2"}}};

  struct Case {
    const char* format;
    const char* type;
    const char* file;
    const char* magic;
  };
  const Case cases[] = {
      {"csv", "text/csv; charset=utf-8", "waste_by_item_2026-04-27.csv", "\"Item\",\"Qty\"\n"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       "waste_by_item_2026-04-27.xlsx", "PK"},
      {"executive", "application/pdf", "waste_by_item_executive_2026-04-27.pdf", "%PDF"},
      {"operational", "application/pdf", "waste_by_item_operational_2026-04-27.pdf", "%PDF"},
      {"audit", "application/pdf", "waste_by_item_audit_2026-04-27.pdf", "%PDF"},
  };
  // Asks for one format as the report screen's download would; the answer's
  // head lands in `res`.
  auto download = [&](const std::string& format, http::Response& res) {
    http::Request req;
    web::PageContext ctx{.app = app,
                         .assets = assets,
                         .req = req,
                         .res = res,
                         .viewer = viewer,
                         .params = {},
                         .csrf = {}};
    return web::reportExportDownload(ctx, head, exports::feedOf(rows), format);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    http::Response res;
    const std::string bytes = download(c.format, res);
    EXPECT_EQ(res.contentType, c.type);
    EXPECT_EQ(header(res, "Content-Disposition"),
              std::string("attachment; filename=\"") + c.file + "\"");
    EXPECT_TRUE(bytes.starts_with(c.magic));
  }
  http::Response res;
  EXPECT_THROW(download("xls", res), UserError);
}

}  // namespace
}  // namespace harvella::testing
