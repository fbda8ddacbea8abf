// Documents and report files benchmark: the branded document of a 40-line
// order (in process, and fetched over HTTP as a browser downloads it, beside
// /healthz), a report PDF of 5,000 rows, and a 100,000-row report as CSV and
// as a workbook, each with the peak memory it added.
//
//   harvella_bench documents [--reps N]
//
// Baselines measured in the same run: the pure model and layout of each file
// (what is left is the writer), reading the rows alone (the report feed with
// no file), and /healthz for the HTTP fetch.
#include "lib/pdf/documents.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "api/db.h"
#include "api/records.h"
#include "lib/exports/csv.h"
#include "lib/pdf/report_layout.h"
#include "scratch.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/pdf_writer.h"
#include "services/xlsx_writer.h"

namespace harvella::bench {

using nlohmann::json;

namespace {

using Steady = std::chrono::steady_clock;

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Median and p95 of `reps` timed runs of `fn`, after two untimed ones.
template <class Fn>
std::pair<double, double> timed(int reps, Fn&& fn) {
  fn();
  fn();
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    const auto start = Steady::now();
    fn();
    t.push_back(ms(Steady::now() - start));
  }
  // The positions are taken from the sorted times: of 50 runs the median is entry 25 and the p95
  // entry 47, counted from 0; of 5 runs the p95 is entry 4, the slowest. `reps` must be at least
  // 1, since an empty list has no entry to return.
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 95 / 100)]};
}

// Resident and peak memory of this process, in MB (Linux).
double statusMb(const char* key) {
  // The key carries its colon, as in "VmRSS:". stod skips the blanks after it and stops at the
  // unit, and the value, in kB, is divided by 1024. A key that isn't found, or a file that can't
  // be opened, gives 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return 0;
}
// Writing 5 to clear_refs makes Linux set the peak (VmHWM) back to the present resident size, so a
// later reading covers what ran since. The stream is a temporary and is flushed at the end of the
// statement.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One record serves both the in-process timings and the order stored for the HTTP fetch, so the
// two describe the same lines. Every fifth line has a comment and every third a pack size, which
// varies the content of the rows.
json fortyLineOrder() {
  json lines = json::array();
  for (int i = 0; i < 40; ++i) {
    json l = {{"item_id", "i" + std::to_string(i)},
              {"item_code", "ST-" + std::to_string(1000 + i)},
              {"name_en", "Stock item number " + std::to_string(i) + " (1 Kg)"},
              {"unit", "Pcs"},
              {"requested_qty", 10 + i},
              {"area_manager_qty", 12 + i},
              {"approved_qty", 11 + i},
              {"received_qty", 11 + i},
              {"comments", i % 5 == 0 ? "Keep chilled on arrival" : ""}};
    if (i % 3 == 0) l.update({{"is_packed", true}, {"pieces_per_pack", 12}, {"pack_unit", "Box"}});
    lines.push_back(l);
  }
  return {{"reference_number", "STO-REQ-20260426-003"},
          {"order_type", "Store Order"},
          {"flow_version", "v2"},
          {"branch_name", "Olaya Mall"},
          {"branch_code", "OLY"},
          {"requested_date", "2026-04-26"},
          {"status", "Closed"},
          {"submitted_by_email", "admin@bench.test"},
          {"submitted_at", "2026-04-26T08:00:00Z"},
          {"received_at", "2026-04-26T15:00:00Z"},
          {"received_by_email", "admin@bench.test"},
          {"branch_notes", "Deliver before 7 am."},
          {"lines", lines}};
}

// The eight columns stand in the same order as the cells ledgerFeed fills, so the two lists have
// to change together.
exports::ReportHead ledgerHead() {
  exports::ReportHead h{.key = "movement_ledger", .title = "Movement Ledger"};
  h.columns = {{"date", "Date", exports::ColumnKind::Date},
               {"at", "Posted", exports::ColumnKind::DateTime},
               {"branch", "Branch"},
               {"code", "Code"},
               {"item", "Item"},
               {"type", "Movement"},
               {"qty", "Quantity", exports::ColumnKind::Number},
               {"ref", "Reference"}};
  h.kpis = {{"Movements", "100,000", ""}};
  h.scope = "All branches";
  return h;
}

// `n` ledger rows made as they are handed over, never all held at once.
exports::RowFeed ledgerFeed(size_t n) {
  // The feed keeps its own copy of `n` and starts from row 0 each time it is called, so repeated
  // runs see equal rows. One row object is refilled at each step, so a sink that needs a row later
  // must copy it. A sink ends the feed by returning false.
  return [n](const exports::RowSink& sink) {
    exports::ReportRow row(8);
    for (size_t i = 0; i < n; ++i) {
      row[0] = {.text = "26 Apr 2026", .iso = "2026-04-26"};
      row[1] = {.text = "26 Apr 2026, 11:00 am", .iso = "2026-04-26T08:00:00Z"};
      row[2] = {.text = i % 2 ? "Olaya Mall" : "Airport"};
      row[3] = {.text = "ST-" + std::to_string(1000 + i % 130)};
      row[4] = {.text = "Stock item number " + std::to_string(i % 130)};
      row[5] = {.text = i % 3 ? "Sales" : "Order Receipt"};
      // The remainder is made signed before 8 is taken off; in size_t, 3 - 8 would wrap to a huge
      // number instead of -5. The quantities run from -8 to 8.
      row[6] = {.text = std::to_string(static_cast<int>(i % 17) - 8),
                .number = static_cast<double>(static_cast<int>(i % 17) - 8)};
      row[7] = {.text = "SAL-20260426-" + std::to_string(i)};
      if (!sink(row)) return;
    }
  };
}

}  // namespace

int runDocumentsBench(int argc, char** argv) {
  int reps = 50;
  // The bound leaves room for a value after the flag, so a trailing --reps is ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--reps") reps = std::stoi(argv[++i]);
  const ScratchDir dir("documents");
  int status = 0;
  try {
    App app(benchSettings(dir, ""));
    web::Assets assets({});
    const std::string logo = assets.fileBytes("public", "brand/harvella-logo.png").value_or("");
    std::printf("harvella_bench documents (median / p95 of %d runs, ms)\n\n", reps);
    std::printf("%-52s %9s %9s %9s\n", "", "p50 ms", "p95 ms", "x base");

    // The order document in process.
    pdf::DocumentSources src;
    src.record = fortyLineOrder();
    src.viewer = {
        {"email", "admin@bench.test"}, {"full_name", "Bench Admin"}, {"app_role", "admin"}};
    const auto [layoutP50, layoutP95] = timed(reps, [&] {
      auto d = pdf::layoutDocument(
          pdf::buildDocument(pdf::DocumentType::Order, pdf::DocumentMode::Final, src), true);
      // Looking at the page count puts the result to use; a layout without pages ends the process
      // at once, past the handler below.
      if (d.pages.empty()) std::abort();
    });
    size_t orderBytes = 0;
    // Layout is repeated inside this timing, so the ratio printed is the whole job over the
    // layout: 1.5 means the writer took half as long as the layout did.
    const auto [docP50, docP95] = timed(reps, [&] {
      orderBytes = writePdf(pdf::layoutDocument(pdf::buildDocument(pdf::DocumentType::Order,
                                                                   pdf::DocumentMode::Final, src),
                                                true),
                            logo)
                       .size();
    });
    std::printf("%-52s %9.2f %9.2f %9s\n", "order, 40 lines: model + layout (base)", layoutP50,
                layoutP95, "1.0");
    std::printf("%-52s %9.2f %9.2f %9.1f  (%zu bytes)\n", "order, 40 lines: the PDF file", docP50,
                docP95, docP50 / layoutP50, orderBytes);

    // The same over HTTP, as a browser downloads it.
    api::Db& db = app.db();
    auto account = app.auth().createUser("admin@bench.test", "benchpass1", "admin", "Bench Admin");
    (void)account;
    const std::string token =
        app.auth().signInWithPassword("admin@bench.test", "benchpass1").accessToken;
    json stored = fortyLineOrder();
    const std::string orderId = db.transact("bench.order", [&](api::Records& r) {
      return r.insert("orders", stored)["id"].get<std::string>();
    });
    RunningServer server(app);
    const int port = server.bind("127.0.0.1", 0);
    std::thread t([&] { server.serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      // With decompression off, the client's own unpacking stays out of the times; keep-alive
      // likewise leaves out the cost of connecting for each request.
      cli.set_decompress(false);
      const httplib::Headers browser = {{"Accept-Encoding", "br, gzip"},
                                        {"Cookie", std::string(web::kSessionCookie) + "=" + token}};
      const auto [hzP50, hzP95] = timed(reps, [&] { (void)cli.Get("/healthz", browser); });
      int got = 0;
      const auto [httpP50, httpP95] = timed(reps, [&] {
        auto res = cli.Get("/orders/" + orderId + "/pdf?mode=final", browser);
        // Keeps the status of the last run, with 0 for a request that got no answer, so the
        // printed line shows what kind of response was timed.
        got = res ? res->status : 0;
      });
      std::printf("%-52s %9.2f %9.2f %9s\n", "GET /healthz, kept-alive (base)", hzP50, hzP95,
                  "1.0");
      std::printf("%-52s %9.2f %9.2f %9.1f  (status %d)\n", "GET /orders/:id/pdf?mode=final",
                  httpP50, httpP95, httpP50 / hzP50, got);
    }
    // stop() lets serve() return, and join() waits for it. The server's thread is gone before the
    // memory readings below, which cover the whole process.
    server.stop();
    t.join();

    // The report PDF of 5,000 rows, operational style.
    const auto head = ledgerHead();
    // Slower jobs get fewer runs: with 50 repetitions there are 10 here and 5 for the 100,000-row
    // files, with floors of 5 and 3. The untimed runs of `timed` come on top.
    const int fewer = std::max(5, reps / 5);
    const auto [repLayoutP50, repLayoutP95] = timed(fewer, [&] {
      auto d = pdf::layoutReport(head, ledgerFeed(5000), pdf::ReportStyle::Operational,
                                 harvella::now(), true);
      if (d.pages.empty()) std::abort();
    });
    size_t reportBytes = 0, pages = 0;
    const auto [repP50, repP95] = timed(fewer, [&] {
      auto d = pdf::layoutReport(head, ledgerFeed(5000), pdf::ReportStyle::Operational,
                                 harvella::now(), true);
      pages = d.pages.size();
      reportBytes = writePdf(d, logo).size();
    });
    std::printf("\n%-52s %9.1f %9.1f %9s\n", "report, 5,000 rows x 8: layout (base)", repLayoutP50,
                repLayoutP95, "1.0");
    std::printf("%-52s %9.1f %9.1f %9.1f  (%zu pages, %zu bytes)\n",
                "report, 5,000 rows x 8: the PDF file", repP50, repP95, repP50 / repLayoutP50,
                pages, reportBytes);

    // 100,000 rows: the feed alone, CSV, the workbook; with the peak memory
    // each one added.
    const int few = std::max(3, reps / 10);
    auto withPeak = [&](const char* label, auto&& fn, double base) {
      // The order counts: reset the peak, note the present size, run, then read the peak. The
      // difference is the highest point of all the runs, the untimed ones included, above the
      // starting size.
      resetPeak();
      const double before = statusMb("VmRSS:");
      const auto [p50, p95] = timed(few, fn);
      const double peak = statusMb("VmHWM:") - before;
      // Base 0 marks the row that is the base itself and prints 1.0. Other ratios are cut to five
      // characters and not rounded, so 12.345678 shows as 12.34.
      std::printf("%-52s %9.1f %9.1f %9s  (peak +%.1f MB)\n", label, p50, p95,
                  base > 0 ? std::to_string(p50 / base).substr(0, 5).c_str() : "1.0", peak);
      return p50;
    };
    std::printf("\n");
    const double feedP50 = withPeak(
        "100,000 rows x 8: the rows alone (base)",
        [&] {
          size_t n = 0;
          // The comma expression counts the row and then returns true to ask for the next one.
          ledgerFeed(100'000)([&](const exports::ReportRow&) { return ++n, true; });
        },
        0);
    size_t csvBytes = 0, xlsxBytes = 0;
    withPeak(
        "100,000 rows x 8: CSV",
        [&] { csvBytes = exports::reportCsv(head, ledgerFeed(100'000)).size(); }, feedP50);
    withPeak(
        "100,000 rows x 8: workbook (constant memory)",
        [&] { xlsxBytes = writeReportWorkbook(head, ledgerFeed(100'000)).size(); }, feedP50);
    std::printf("(CSV %zu bytes, workbook %zu bytes)\n", csvBytes, xlsxBytes);
  } catch (const std::exception& e) {
    std::cerr << "harvella_bench documents: " << e.what() << "\n";
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
