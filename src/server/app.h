// The server's parts, built once from the settings and shared by the HTTP
// layer, the command line and the tests.
#pragma once
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/auth.h"
#include "api/db.h"
#include "api/files.h"
#include "api/functions.h"
#include "api/mail.h"
#include "lib/erp/settings.h"
#include "lib/push/settings.h"
#include "server/http.h"
#include "server/proxy_watch.h"

namespace harvella {

namespace push {
class PushService;
}
namespace catalog {
class PricingHealthCache;
class BranchToolsCache;
}  // namespace catalog

struct Settings {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::filesystem::path dataDir = "var";
  std::string databaseUrl;       // empty = SQLite file in dataDir
  std::string baseUrl;           // public address; default http://localhost:<port>
  std::filesystem::path webDir;  // front-end files read from disk; empty = the built-in copy
  bool fastHashing = false;      // tests only: weakest password-hash parameters
  api::MailSettings mail;
  push::PushSettings push;  // VAPID key and contact; the loopback test switch
  // The ERP link: an extra certificate authority, hosts allowed on private addresses.
  erp::ErpServerSettings erp;
  // HTTPS without a proxy: PEM certificate chain and key (both or neither).
  std::string tlsCert;
  std::string tlsKey;
  // Reverse proxies whose X-Forwarded-For names the client (exact addresses).
  std::vector<std::string> trustedProxies;
  int workers = 16;                     // threads running requests
  int maxConnectionsPerClient = 1'024;  // open connections per address; 0 = no limit
  int headerTimeoutSeconds = 10;        // a request's head must arrive within this
  api::UploadLimits uploadLimits;       // per person and hour
  // Signed-in sessions: at most this long after signing in, and ended
  // sooner when unused for `sessionIdleHours`.
  int sessionLifetimeDays = 30;
  int sessionIdleHours = 14 * 24;

  // Fills what the environment sets (HARVELLA_DATABASE_URL, HARVELLA_BASE_URL,
  // HARVELLA_DATA, HARVELLA_WEB_DIR, HARVELLA_TLS_CERT, HARVELLA_TLS_KEY,
  // HARVELLA_TRUSTED_PROXIES (comma-separated), HARVELLA_SMTP_*,
  // HARVELLA_VAPID_PRIVATE_KEY, HARVELLA_VAPID_SUBJECT, HARVELLA_UPLOADS_PER_HOUR,
  // HARVELLA_UPLOAD_MB_PER_HOUR, HARVELLA_ERP_CA_FILE, HARVELLA_ERP_ALLOW_HOSTS
  // (comma-separated)) where the command line left it empty, and
  // HARVELLA_SESSION_LIFETIME_DAYS, HARVELLA_SESSION_IDLE_HOURS (whole numbers
  // above zero).
  void readEnvironment();
  std::string effectiveBaseUrl() const;
  // The VAPID contact: the setting, else the public address when it is
  // https, else the mail sender's address.
  std::string effectiveVapidSubject() const;
  std::filesystem::path effectiveWebDir() const;
  http::ServerOptions serverOptions() const;
  // This server speaks HTTPS itself (both PEM files given).
  bool tlsEnabled() const { return !tlsCert.empty() && !tlsKey.empty(); }
  // Cookie protection (Secure, the __Host- names) and HSTS for every
  // request: HTTPS of our own, or a public address that is https (a proxy in
  // front ends TLS). A trusted proxy's X-Forwarded-Proto adds them per
  // request (web::secureRequest).
  bool secureCookies() const {
    return tlsEnabled() || effectiveBaseUrl().rfind("https://", 0) == 0;
  }
  // A warning for the log at start when the public address's scheme
  // disagrees with how the server is reached; empty when it agrees.
  std::string schemeWarning() const;
};

class App {
 public:
  explicit App(Settings settings);
  ~App();

  const Settings& settings() const { return settings_; }
  api::Db& db() { return *db_; }
  api::Auth& auth() { return *auth_; }
  api::Mailer& mailer() { return *mailer_; }
  api::FileStore& files() { return *files_; }
  api::FunctionRegistry& functions() { return functions_; }
  // Web push: its functions are registered in functions(); the server starts
  // its sender. sendWebPush(…) is how server code asks for a push.
  push::PushService& push() { return *push_; }
  // Requests forwarded by a peer that is not a trusted proxy.
  ProxyWatch& proxyWatch() { return proxyWatch_; }
  // The pricing health scan, kept while the catalog version stays the same.
  catalog::PricingHealthCache& pricingHealth() { return *pricingHealth_; }
  // The branch menus and the matrix, kept while the catalog version stays the same.
  catalog::BranchToolsCache& branchTools() { return *branchTools_; }

 private:
  Settings settings_;
  std::unique_ptr<api::Db> db_;
  std::unique_ptr<api::Mailer> mailer_;
  std::unique_ptr<api::Auth> auth_;
  std::unique_ptr<api::FileStore> files_;
  api::FunctionRegistry functions_;
  std::unique_ptr<push::PushService> push_;
  ProxyWatch proxyWatch_;
  std::unique_ptr<catalog::PricingHealthCache> pricingHealth_;
  std::unique_ptr<catalog::BranchToolsCache> branchTools_;
};

// Opens the storage the settings name and migrates it.
std::unique_ptr<api::Storage> openStorage(const Settings& s);

// A command that only reads found no database where the settings point.
class MissingDatabase : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// For commands that only read: throws MissingDatabase, naming the place,
// unless the settings name a database this server made (a SQLite file in the
// data directory, or a PostgreSQL schema holding our tables). Creates nothing.
void requireExistingDatabase(const Settings& s);

}  // namespace harvella
