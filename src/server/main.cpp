// harvella: the server and its administration commands.
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "api/schema.h"
#include "server/app.h"
#include "server/routes.h"

using namespace harvella;

namespace {

RunningServer* gServer = nullptr;

void onSignal(int) {
  if (gServer) gServer->stop();
}

std::string readPassword() {
  if (const char* p = std::getenv("HARVELLA_PASSWORD"); p && *p) return p;
  std::string line;
  std::getline(std::cin, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

int serve(Settings settings) {
  App app(settings);
  RunningServer server(app);
  const int port = server.bind(settings.host, settings.port);
  gServer = &server;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  app.mailer().start();
  spdlog::info("harvella listening on http://{}:{} ({}, schema version {})", settings.host, port,
               app.db().storage().engineName(), api::schemaVersion(app.db().storage()));
  server.serve();
  gServer = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Harvella Operations server"};
  cli.require_subcommand(1);
  Settings settings;
  std::string dataDir = "var";

  auto* serveCmd = cli.add_subcommand("serve", "Run the server");
  serveCmd->add_option("--port", settings.port, "Port to listen on")->capture_default_str();
  serveCmd->add_option("--host", settings.host, "Address to listen on")->capture_default_str();
  serveCmd->add_option("--data", dataDir, "Data directory (SQLite file, uploads)")
      ->capture_default_str();
  serveCmd->add_option("--database", settings.databaseUrl,
                       "PostgreSQL URL (postgresql://…); SQLite in the data directory when absent");
  serveCmd->add_option("--base-url", settings.baseUrl, "Public address of this server");
  serveCmd->add_option("--web", settings.webDir, "Front-end files (default: the source tree's web/)");

  auto* admin = cli.add_subcommand("admin", "Administration");
  admin->require_subcommand(1);
  auto* createUser = admin->add_subcommand(
      "create-user", "Create an account and its user row (password on standard input or "
                     "HARVELLA_PASSWORD)");
  std::string email, role, name;
  createUser->add_option("--email", email)->required();
  createUser->add_option("--role", role)->required();
  createUser->add_option("--name", name);
  createUser->add_option("--data", dataDir);
  createUser->add_option("--database", settings.databaseUrl);

  auto* outbox = admin->add_subcommand("outbox", "Show the newest outgoing mail");
  outbox->add_option("--data", dataDir);
  outbox->add_option("--database", settings.databaseUrl);

  CLI11_PARSE(cli, argc, argv);
  settings.dataDir = dataDir;
  settings.readEnvironment();

  try {
    if (serveCmd->parsed()) return serve(settings);
    if (createUser->parsed()) {
      App app(settings);
      const std::string password = readPassword();
      auto a = app.auth().createUser(email, password, role, name.empty() ? email : name);
      std::cout << "created " << a.email << " (" << role << ") id " << a.id << "\n";
      return 0;
    }
    if (outbox->parsed()) {
      App app(settings);
      for (const auto& m : app.mailer().recent()) std::cout << m.dump(2) << "\n";
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
