// harvella: the server and its administration commands.
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "api/db.h"
#include "api/schema.h"
#include "lib/notify/notify.h"
#include "lib/people/permissions.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/test_clock.h"
#include "services/first_run.h"
#include "services/notifier.h"
#include "services/push/service.h"
#include "services/report_daily_totals.h"
#include "services/stock_verify.h"

using namespace harvella;

namespace {

// Every idle connection holds a descriptor: take what the system allows.
void raiseDescriptorLimit() {
  // A process may raise its soft limit to the hard one without privileges. If either call fails,
  // the server runs on with the limit it had.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// A set but empty variable is treated as absent. Otherwise one line is read; getline removes only
// the line feed, so a carriage return from a "\r\n" ending is stripped below. At end of input the
// result is an empty password, which goes to createUser as it is.
std::string readPassword() {
  if (const char* p = std::getenv("HARVELLA_PASSWORD"); p && *p) return p;
  std::string line;
  std::getline(std::cin, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// Blocks until a signal or another cause stops the server, then takes down what it started. The
// order of the locals matters: app is declared before the router and server that use it, so it is
// destroyed after them.
int serve(Settings settings) {
  raiseDescriptorLimit();
  // SIGINT and SIGTERM are taken by one thread of ours (sigwait), not by
  // whichever thread the system picks, so stopping needs no signal handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask, so it is set before App and the server can start any. A thread
  // left with these signals unblocked could receive one, and the default action would end the
  // process without the shutdown below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  App app(settings);
  http::Router router;
  addAllRoutes(router, app);
  http::Server server(settings.serverOptions());
  server.mount(router);
  const int port = server.bind(settings.host, settings.port);
  // Takes a single signal and ends. sig stays 0 when sigwait fails, and the server is then left
  // running.
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (sig != 0) server.stop();
  });
  app.mailer().start();
  app.push().start();
  // What the workflows notify goes out as a push too, queued, never waited for.
  setPushQueue([&app](const std::vector<NotificationRow>& rows) {
    // All rows of one call are turned into payloads and handed over as one push request.
    std::vector<nlohmann::json> docs;
    docs.reserve(rows.size());
    for (const auto& row : rows) docs.push_back(notificationPayload(row));
    app.push().sendWebPush(push::pushRequestForNotification(docs));
  });
  if (const std::string w = settings.schemeWarning(); !w.empty()) spdlog::warn("{}", w);
  if (testClockAllowed())
    spdlog::warn(
        "*** TEST CLOCK ON: POST /_test/clock sets this server's time. Started with "
        "--test-clock, for tests only; never run a real server with it. ***");
  spdlog::info("harvella listening on {}://{}:{} ({}, schema version {}, front-end {})",
               settings.tlsCert.empty() ? "http" : "https", settings.host, port,
               app.db().storage().engineName(), api::schemaVersion(app.db().storage()),
               settings.webDir.empty() ? "built in" : settings.webDir.string());
  announceFirstRun(app.auth(), settings.effectiveBaseUrl());
  server.serve();
  // Wakes the signal thread when the server stopped for another reason.
  pthread_kill(signals.native_handle(), SIGTERM);
  // Joined before returning, because the thread refers to server and stopSignals, which are locals
  // of this function.
  signals.join();
  // The queue function holds app by reference, so it is cleared before app is destroyed on return.
  setPushQueue(nullptr);
  return 0;
}

}  // namespace

// The options write straight into settings and the locals declared here, and then the branch of
// the parsed subcommand runs. A missing database exits with 2 where it is required, and other
// failures caught below exit with 1, except that verify uses 2 for any failure to check.
int main(int argc, char** argv) {
  CLI::App cli{"Harvella Operations server"};
  // Exactly one subcommand must be given, so a bare call is a parse error.
  cli.require_subcommand(1);
  Settings settings;
  // One variable serves the --data option of several subcommands. That works because only one of
  // them can be parsed in a run; the value is copied into settings after parsing.
  std::string dataDir = "var";

  auto* serveCmd = cli.add_subcommand("serve", "Run the server");
  serveCmd->add_option("--port", settings.port, "Port to listen on")->capture_default_str();
  serveCmd->add_option("--host", settings.host, "Address to listen on")->capture_default_str();
  serveCmd->add_option("--data", dataDir, "Data directory (SQLite file, uploads)")
      ->capture_default_str();
  serveCmd->add_option("--database", settings.databaseUrl,
                       "PostgreSQL URL (postgresql://…); SQLite in the data directory when absent");
  serveCmd->add_option("--base-url", settings.baseUrl, "Public address of this server");
  serveCmd->add_option("--web,--web-dir", settings.webDir,
                       "Front-end files read from disk, for development (default: the copy "
                       "built into the program; also HARVELLA_WEB_DIR)");
  serveCmd->add_option("--tls-cert", settings.tlsCert,
                       "HTTPS: PEM certificate chain (with --tls-key; also HARVELLA_TLS_CERT)");
  serveCmd->add_option("--tls-key", settings.tlsKey, "HTTPS: PEM private key (HARVELLA_TLS_KEY)");
  serveCmd->add_option("--trusted-proxy", settings.trustedProxies,
                       "Address of a reverse proxy whose X-Forwarded-For names the client "
                       "(repeatable; also HARVELLA_TRUSTED_PROXIES, comma-separated)");
  serveCmd->add_option("--erp-ca-file", settings.erp.caFile,
                       "ERP link: PEM file of an extra certificate authority to trust "
                       "(HARVELLA_ERP_CA_FILE)");
  serveCmd->add_option("--erp-allow-host", settings.erp.allowedHosts,
                       "ERP link: a host the server may reach on a private or loopback address "
                       "(repeatable; also HARVELLA_ERP_ALLOW_HOSTS, comma-separated)");
  serveCmd->add_option("--workers", settings.workers, "Threads running requests")
      ->capture_default_str()
      ->check(CLI::Range(1, 512));
  serveCmd
      ->add_option("--max-connections-per-client", settings.maxConnectionsPerClient,
                   "Open connections one address may hold (0 = no limit)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  // Kept out of settings and acted on only in the serve branch, so the other commands have no way
  // to turn the test clock on.
  bool testClock = false;
  serveCmd->add_flag("--test-clock", testClock,
                     "For tests only: lets POST /_test/clock set the server's time");
  serveCmd
      ->add_option("--header-timeout", settings.headerTimeoutSeconds,
                   "Seconds a client has to send a request's head")
      ->capture_default_str()
      ->check(CLI::Range(1, 300));

  auto* admin = cli.add_subcommand("admin", "Administration");
  admin->require_subcommand(1);
  auto* createUser =
      admin->add_subcommand("create-user",
                            "Create an account and its user row (password on standard input or "
                            "HARVELLA_PASSWORD)");
  std::string email, role, name;
  createUser->add_option("--email", email)->required();
  createUser->add_option("--role", role)
      ->required()
      ->check([](const std::string& r) -> std::string {
        // A CLI11 check returns an empty string to accept and an error text to refuse. An unknown
        // role is therefore turned down while parsing, before a database is opened or a password
        // read.
        if (isKnownRole(r)) return {};
        std::string roles;
        for (const auto& l : ROLE_LABELS) roles += (roles.empty() ? "" : ", ") + std::string(l.key);
        return "unknown role \"" + r + "\"; the roles are: " + roles;
      });
  createUser->add_option("--name", name);
  createUser->add_option("--data", dataDir);
  createUser->add_option("--database", settings.databaseUrl);

  auto* outbox = admin->add_subcommand("outbox", "Show the newest outgoing mail");
  outbox->add_option("--data", dataDir);
  outbox->add_option("--database", settings.databaseUrl);

  auto* verify = cli.add_subcommand(
      "verify",
      "Check every branch balance against the stock ledger and the daily totals against their rows "
      "(exit status 1 when one differs, 2 when "
      "the check could not run)");
  verify->add_option("--data", dataDir);
  verify->add_option("--database", settings.databaseUrl);

  auto* rebuildTotals = cli.add_subcommand(
      "rebuild-totals",
      "Rebuild the daily totals of the stock ledger and of sales from their rows");
  rebuildTotals->add_option("--data", dataDir);
  rebuildTotals->add_option("--database", settings.databaseUrl);

  // On a parse error or --help this macro returns from main with CLI11's exit code, so nothing
  // below runs.
  CLI11_PARSE(cli, argc, argv);
  settings.dataDir = dataDir;
  settings.readEnvironment();

  try {
    if (serveCmd->parsed()) {
      // Must come before serve, which reads the setting while starting up.
      if (testClock) allowTestClock();
      return serve(settings);
    }
    if (createUser->parsed()) {
      App app(settings);
      const std::string password = readPassword();
      // Without --name the account is named by its email.
      auto a = app.auth().createUser(email, password, role, name.empty() ? email : name);
      std::cout << "created " << a.email << " (" << role << ") id " << a.id << "\n";
      return 0;
    }
    if (verify->parsed()) {
      // Has its own handler because the outer one would return 1 for a general failure, and for
      // this command 1 means that a balance differs.
      try {
        requireExistingDatabase(settings);
        api::Db db(openStorage(settings));
        const int stockStatus = stock::printVerifyReport(stock::verifyStock(db), std::cout);
        const int totalsStatus =
            reports::printTotalsCheck(reports::checkDailyTotals(db), std::cout);
        // Both checks run and print even when the first finds a difference, and the larger status
        // wins: stock 0 and totals 1 give 1.
        return std::max(stockStatus, totalsStatus);
      } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 2;  // not checked, as against 1: checked and a balance differs
      }
    }
    if (rebuildTotals->parsed()) {
      requireExistingDatabase(settings);
      api::Db db(openStorage(settings));
      const auto done = reports::rebuildDailyTotals(db);
      std::cout << "rebuilt " << done.ledgerKeys << " ledger day totals and " << done.salesKeys
                << " sales day totals\n";
      return 0;
    }
    if (outbox->parsed()) {
      requireExistingDatabase(settings);
      App app(settings);
      for (const auto& m : app.mailer().recent()) std::cout << m.dump(2) << "\n";
      return 0;
    }
  } catch (const MissingDatabase& e) {
    // This handler has to stay ahead of the one for std::exception, since the first handler that
    // matches is the one that runs.
    std::cerr << "error: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  // A subcommand is required at both levels, and each one returns from its own branch above.
  return 0;
}
