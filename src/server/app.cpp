/*
 * Collects the program's settings, opens its storage and builds the services that share one
 * database. Settings already given mostly win over the environment, and the effective methods
 * derive what was left blank from other settings. App then opens and migrates the storage and
 * creates mailer, sign-in, files and push on top of it. The order of construction matters, because
 * later services take references to earlier ones.
 */
#include "server/app.h"

#include <cstdlib>
#include <optional>

#include "api/records.h"
#include "api/schema.h"
#include "lib/people/user_form.h"
#include "services/branch_functions.h"
#include "services/branch_menu_reads.h"
#include "services/pricing_health.h"
#include "services/push/service.h"
#include "services/user_syncs.h"
#include "workflow/erp_console.h"
#include "workflow/pos_sale.h"

namespace harvella {
namespace {
// getenv returns null for an unset variable, and building a string from null is undefined. Unset
// and empty therefore look the same to the callers here.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A whole number above zero from the environment, or `fallback` when unset.
int positiveFromEnv(const char* name, int fallback) {
  const std::string v = env(name);
  if (v.empty()) return fallback;
  // stoi stops at the first character it cannot use, so the length it consumed is compared with
  // the whole text. "12h" gives n = 12 with used = 2 against a size of 3, and is refused.
  size_t used = 0;
  int n = 0;
  try {
    n = std::stoi(v, &used);
  } catch (const std::exception&) {
    // Text with no number or one too large for int makes stoi throw. Setting used to 0 sends it to
    // the same error below, since v is not empty here.
    used = 0;
  }
  if (used != v.size() || n <= 0)
    throw std::invalid_argument(std::string(name) + " must be a whole number above zero");
  return n;
}
}  // namespace

// Most values are taken only where the field is still blank, so anything with a higher claim must
// be set before this call. The session times and upload limits differ: there a usable variable
// replaces the current value.
void Settings::readEnvironment() {
  if (databaseUrl.empty()) databaseUrl = env("HARVELLA_DATABASE_URL");
  if (baseUrl.empty()) baseUrl = env("HARVELLA_BASE_URL");
  if (auto w = env("HARVELLA_WEB_DIR"); !w.empty() && webDir.empty()) webDir = w;
  // "var" is read as the folder nobody chose, so the variable may replace it, while another folder
  // already set is kept.
  if (auto d = env("HARVELLA_DATA"); !d.empty() && dataDir == "var") dataDir = d;
  if (tlsCert.empty()) tlsCert = env("HARVELLA_TLS_CERT");
  if (tlsKey.empty()) tlsKey = env("HARVELLA_TLS_KEY");
  if (trustedProxies.empty()) {
    const std::string list = env("HARVELLA_TRUSTED_PROXIES");
    size_t pos = 0;
    // Splits on commas, trims blanks and skips empty items: "a, ,b" yields "a" and "b". Each round
    // moves pos past the comma, and an empty list ends after one round with nothing added.
    while (pos <= list.size()) {
      size_t end = list.find(',', pos);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(pos, end - pos);
      item.erase(0, item.find_first_not_of(" \t"));
      item.erase(item.find_last_not_of(" \t") + 1);
      if (!item.empty()) trustedProxies.push_back(item);
      pos = end + 1;
    }
  }
  if (mail.smtpUrl.empty()) mail = api::Mailer::fromEnvironment();
  // The current value is the fallback, so an unset variable changes nothing. A malformed one
  // throws instead of quietly leaving a different session length.
  sessionLifetimeDays = positiveFromEnv("HARVELLA_SESSION_LIFETIME_DAYS", sessionLifetimeDays);
  sessionIdleHours = positiveFromEnv("HARVELLA_SESSION_IDLE_HOURS", sessionIdleHours);
  if (push.vapidPrivateKey.empty()) push.vapidPrivateKey = env("HARVELLA_VAPID_PRIVATE_KEY");
  if (push.subject.empty()) push.subject = env("HARVELLA_VAPID_SUBJECT");
  if (erp.caFile.empty()) erp.caFile = env("HARVELLA_ERP_CA_FILE");
  if (erp.allowedHosts.empty())
    erp.allowedHosts = erp::parseHostList(env("HARVELLA_ERP_ALLOW_HOSTS"));
  // Test runs only: a fake push service on this machine, over plain http.
  if (env("HARVELLA_TEST_PUSH_LOOPBACK") == "1") push.allowLoopbackEndpoints = true;
  // Upload limits: a whole number, 0 = no limit; anything else keeps the default.
  auto count = [](const std::string& v) -> std::optional<long long> {
    // Nine digits at most keeps the value below 1,000,000,000, so stoll cannot overflow and the
    // later cast to int fits.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9)
      return std::nullopt;
    return std::stoll(v);
  };
  if (auto n = count(env("HARVELLA_UPLOADS_PER_HOUR"))) uploadLimits.filesPerHour = int(*n);
  if (auto n = count(env("HARVELLA_UPLOAD_MB_PER_HOUR")))
    uploadLimits.bytesPerHour = static_cast<std::size_t>(*n) * 1024 * 1024;
  // Test runs only: the weakest password-hash parameters keep suites fast.
  if (env("HARVELLA_TEST_FAST_HASH") == "1") fastHashing = true;
}

std::string Settings::effectiveBaseUrl() const {
  if (!baseUrl.empty()) return baseUrl;
  return (tlsCert.empty() ? "http://localhost:" : "https://localhost:") + std::to_string(port);
}

// Compares the public address with how the server itself speaks and returns an empty string when
// there is nothing to say. An https address over plain HTTP is accepted once a trusted proxy is
// named, as the proxy is then expected to handle HTTPS.
std::string Settings::schemeWarning() const {
  const std::string base = effectiveBaseUrl();
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  const bool httpsBase = base.rfind("https://", 0) == 0;
  if (tlsEnabled() && !httpsBase)
    return "HTTPS is on (--tls-cert/--tls-key) but the public address " + base +
           " is not https: links in mail and notifications use it. Cookies are Secure and HSTS "
           "is sent anyway; set --base-url https://…";
  if (!tlsEnabled() && httpsBase && trustedProxies.empty())
    return "the public address " + base +
           " is https but this server speaks plain HTTP and names no --trusted-proxy: cookies "
           "are Secure, so browsers reaching it over plain HTTP cannot sign in. Put it behind "
           "the HTTPS proxy and name the proxy with --trusted-proxy";
  return "";
}

std::string Settings::effectiveVapidSubject() const {
  // Web push expects a contact that is an https or mailto address. A configured subject wins, then
  // an https base address; a plain http one falls back to the mail sender.
  if (!push.subject.empty()) return push.subject;
  const std::string base = effectiveBaseUrl();
  if (base.rfind("https://", 0) == 0) return base;
  return "mailto:" + mail.from;
}

std::filesystem::path Settings::effectiveWebDir() const {
  // Empty: the copy built into the program, so the binary runs from anywhere.
  return webDir;
}

// Copies the settings the HTTP server needs, so the server does not depend on Settings. The header
// timeout is kept as plain seconds and gains its unit here.
http::ServerOptions Settings::serverOptions() const {
  http::ServerOptions o;
  o.workers = workers;
  o.maxConnectionsPerClient = maxConnectionsPerClient;
  o.headerTimeout = std::chrono::seconds(headerTimeoutSeconds);
  o.trustedProxies = trustedProxies;
  o.tlsCertFile = tlsCert;
  o.tlsKeyFile = tlsKey;
  return o;
}

// An empty databaseUrl selects the SQLite file in the data folder, otherwise PostgreSQL is used.
// Migration runs before the storage is handed out, so callers never see an older schema.
std::unique_ptr<api::Storage> openStorage(const Settings& s) {
  std::unique_ptr<api::Storage> storage =
      s.databaseUrl.empty() ? api::openSqlite((s.dataDir / "harvella.db").string())
                            : api::openPostgres(s.databaseUrl);
  api::migrate(*storage);
  return storage;
}

// A check for commands that must not create a database. It never migrates, and it throws
// MissingDatabase where openStorage would go on to set up the schema.
void requireExistingDatabase(const Settings& s) {
  if (s.databaseUrl.empty()) {
    const auto file = s.dataDir / "harvella.db";
    std::error_code ec;
    // The file is tested before it is opened, so a mistyped folder is reported first. With the
    // error code overload, a path that cannot be examined counts as missing instead of throwing a
    // filesystem error.
    if (!std::filesystem::is_regular_file(file, ec))
      throw MissingDatabase("no database at " + file.string() +
                            ": check --data (only serve and admin create-user make a new one)");
    // Version 0 is taken to mean no Harvella schema. The storage opened for this question is a
    // temporary and closes again at the end of the condition.
    if (api::schemaVersion(*api::openSqlite(file.string())) == 0)
      throw MissingDatabase(file.string() + " is not a Harvella database: check --data");
    return;
  }
  // The address may carry a password: it is not repeated.
  if (api::schemaVersion(*api::openPostgres(s.databaseUrl)) == 0)
    throw MissingDatabase(
        "the PostgreSQL database given with --database holds no Harvella tables: check the "
        "address (only serve and admin create-user make them)");
}

// The database comes first, then its change bus, then the mailer, because Auth needs both database
// and mailer. Functions are registered last, once the push service they refer to exists.
App::App(Settings settings) : settings_(std::move(settings)) {
  db_ = std::make_unique<api::Db>(openStorage(settings_));
  db_->bus().attach(db_->storage());
  mailer_ = std::make_unique<api::Mailer>(*db_, settings_.mail);
  api::AuthSettings as;
  as.fastHashing = settings_.fastHashing;
  as.baseUrl = settings_.effectiveBaseUrl();
  // Days are turned into hours: a lifetime of 30 days becomes 24 * 30 = 720 hours. The idle limit
  // is already in hours.
  as.session.absolute = std::chrono::hours(24) * settings_.sessionLifetimeDays;
  as.session.idle = std::chrono::hours(settings_.sessionIdleHours);
  auth_ = std::make_unique<api::Auth>(*db_, *mailer_, as);
  // Someone invited gets the chosen role and branches with their users row;
  // the branches' area manager lists and the driver copy follow in the same
  // transaction.
  auth_->onUserCreated([](api::Records& r, const api::Json& row) {
    // The empty object stands for the row before the change, since a new user has none.
    syncAfterUserChange(r, api::Json::object(), row);
  });
  files_ = std::make_unique<api::FileStore>(settings_.dataDir, settings_.effectiveBaseUrl(),
                                            &db_->storage(), settings_.uploadLimits);
  // Works on a copy, so the derived subject reaches the push service while settings_ keeps what
  // was configured.
  push::PushSettings ps = settings_.push;
  ps.subject = settings_.effectiveVapidSubject();
  push_ = std::make_unique<push::PushService>(*db_, ps);
  pricingHealth_ = std::make_unique<catalog::PricingHealthCache>();
  branchTools_ = std::make_unique<catalog::BranchToolsCache>();
  push::registerPushFunctions(functions_, *push_);
  registerBranchFunctions(functions_, *db_);
  erp::registerErpFunctions(functions_, *db_, settings_.erp);
  workflow::registerPosSaleFunction(functions_, *db_);
}

App::~App() {
  // A destructor's body runs before the members are destroyed, so push is stopped while the
  // database it refers to is still there.
  if (push_) push_->stop();
}

}  // namespace harvella
