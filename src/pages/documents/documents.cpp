/*
 * Produces the files people download: PDF documents of single records, and reports as CSV,
 * workbook or PDF. Each download function returns the bytes as the body and sets the headers on
 * the response itself. Record documents pass an access check before anything else is decided,
 * while the report export receives its rows from the caller and checks only the format.
 */
#include "pages/documents/documents.h"

#include <algorithm>

#include "api/db.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/exports/csv.h"
#include "lib/pdf/report_layout.h"
#include "lib/people/permissions.h"
#include "pages/record_screen.h"
#include "server/app.h"
#include "server/assets.h"
#include "services/document_reads.h"
#include "services/pdf_writer.h"
#include "services/xlsx_writer.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Ignores the record: being an admin is enough for any adjustment.
bool adminOnly(const json& user, const json&) { return isAdmin(user); }

const RecordScreen kAdjustmentDocument{.table = "adjustments",
                                       .base = "/adjustments/",
                                       .notFound = "Adjustment not found",
                                       .noAccess = "You don't have access to Adjustments.",
                                       .canView = adminOnly,
                                       .stepToastId = ""};

// Throws on a mode name that does not exist; whether the record offers the mode is a separate
// check made by the caller.
pdf::DocumentMode requestedMode(PageContext& ctx) {
  auto mode = pdf::documentModeNamed(ctx.req.param("mode"));
  if (!mode) throw UserError("Unknown document mode: " + ctx.req.param("mode"));
  return *mode;
}

}  // namespace

void setDownload(http::Response& res, std::string_view contentType, const std::string& fileName) {
  res.contentType = std::string(contentType);
  // The names are made of letters, digits, "-", "_" and "." only.
  res.setHeader("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
  res.setHeader("Cache-Control", "no-store");
  res.setHeader("X-Content-Type-Options", "nosniff");
}

const std::string& brandLogo(PageContext& ctx) {
  // Read on the first call and kept for the life of the process, so a changed logo file shows only
  // after a restart. If the file cannot be read, the empty text is kept just the same and
  // documents are laid out without a logo.
  static const std::string logo =
      ctx.assets.fileBytes("public", std::string(pdf::brand::kLogoFile)).value_or(std::string());
  return logo;
}

std::string recordDocumentDownload(PageContext& ctx, const RecordScreen& screen,
                                   pdf::DocumentType type) {
  const std::string id = ctx.param("id");
  const TimePoint at = now();
  const pdf::DocumentSources src = ctx.app.db().readOnly(
      std::string(screen.table) + ".document(" + id + ")", [&](api::Records& r) {
        // Admission comes first, so the rest of the sources are loaded only for a user who may see
        // the record.
        json record = admittedRecord(r, screen, ctx.user(), id);
        auto s = loadDocumentSources(r, type, std::move(record), ctx.user(), at);
        // Trailing slashes are cut in a loop, so an address ending in "//" loses both. The check
        // for empty must come first, as `back()` on an empty string is undefined.
        s.siteUrl = ctx.app.settings().baseUrl;
        while (!s.siteUrl.empty() && s.siteUrl.back() == '/') s.siteUrl.pop_back();
        return s;
      });
  // Asked only of those the record admits: a refusal says nothing else.
  const pdf::DocumentMode mode = requestedMode(ctx);
  // A mode can exist and still not apply to this type or to the record as it stands now.
  const auto offered = pdf::offeredModes(type, src.record);
  if (std::find(offered.begin(), offered.end(), mode) == offered.end())
    throw UserError("This record has no " + std::string(pdf::documentModeName(mode)) +
                    " document.");
  const pdf::DocumentModel model = pdf::buildDocument(type, mode, src);
  const std::string& logo = brandLogo(ctx);
  // The layout is told whether there is a logo, and the writer gets the same bytes, so the two
  // must agree.
  std::string bytes = writePdf(pdf::layoutDocument(model, !logo.empty()), logo,
                               pdf::toWinAnsi(model.title + " " + model.reference));
  // Headers are set only once the bytes exist, so a failure while building leaves no download
  // headers on the error answer.
  setDownload(ctx.res, "application/pdf", pdf::documentFileName(src.record, mode, at));
  return bytes;
}

std::string adjustmentDocumentDownload(PageContext& ctx) {
  return recordDocumentDownload(ctx, kAdjustmentDocument, pdf::DocumentType::Adjustment);
}

std::string reportExportDownload(PageContext& ctx, const exports::ReportHead& head,
                                 const exports::RowFeed& rows, std::string_view format) {
  // One instant serves the whole export. File names use the Saudi date: at 22:30 UTC on 26 April
  // it is already the 27th there.
  const TimePoint at = now();
  const std::string date = saudiDateISO(at);
  if (format == "csv") {
    std::string bytes = exports::reportCsv(head, rows);
    setDownload(ctx.res, "text/csv; charset=utf-8", exports::exportFileName(head.key, date, "csv"));
    return bytes;
  }
  if (format == "xlsx") {
    std::string bytes = writeReportWorkbook(head, rows);
    setDownload(ctx.res, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                exports::exportFileName(head.key, date, "xlsx"));
    return bytes;
  }
  // Any other format is tried as the name of a PDF style, and only a name unknown there too ends
  // in the error below.
  if (auto style = pdf::reportStyleNamed(format)) {
    const std::string& logo = brandLogo(ctx);
    std::string bytes = writePdf(pdf::layoutReport(head, rows, *style, at, !logo.empty()), logo,
                                 pdf::toWinAnsi(head.title));
    setDownload(ctx.res, "application/pdf", pdf::reportPdfFileName(head, *style, at));
    return bytes;
  }
  throw UserError("Unknown export format: " + std::string(format));
}

}  // namespace harvella::web
