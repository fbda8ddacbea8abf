// File downloads: the branded document of one record, and the files of a
// report (CSV, workbook, PDF in three styles).
//
// A record's document is read by id in its own transaction and refused with
// the record screen's own access rule before anything is drawn; the page the
// link came from is never trusted. Registered as download fragments:
//   {.sub = "pdf", .handler = orderDocumentDownload, .download = true}
#pragma once

#include <string>
#include <string_view>

#include "lib/exports/report_result.h"
#include "lib/pdf/documents.h"
#include "pages/page.h"

namespace harvella::web {

struct RecordScreen;

// GET {record}/pdf?mode=operational|final: the record's document as
// "{reference}_{mode}_{Riyadh date}.pdf". An unknown mode, or a mode the
// record does not offer, is refused with a 400 and the reason.
std::string recordDocumentDownload(PageContext& ctx, const RecordScreen& screen,
                                   pdf::DocumentType type);

// GET /adjustments/:id/pdf?mode=final: administrators only.
std::string adjustmentDocumentDownload(PageContext& ctx);

// The report files by format key: "csv", "xlsx", or a PDF style key
// ("executive", "operational", "audit"). Sets the answer's type and
// attachment name ("{key}_{Riyadh date}.csv" / ".xlsx",
// "{key}_{style}_{Riyadh date}.pdf") and returns the bytes, for a download
// fragment of the report screen:
//   std::string reportFile(PageContext& ctx) {
//     ReportHead head = …;  RowFeed rows = …;   // read in SQL, paged
//     return reportExportDownload(ctx, head, rows, ctx.req.param("format"));
//   }
// An unknown format is refused with a 400.
std::string reportExportDownload(PageContext& ctx, const exports::ReportHead& head,
                                 const exports::RowFeed& rows, std::string_view format);

// The logo the files print (web/public/brand), read once.
const std::string& brandLogo(PageContext& ctx);

// Marks the answer as a file to save under `fileName`.
void setDownload(http::Response& res, std::string_view contentType, const std::string& fileName);

}  // namespace harvella::web
