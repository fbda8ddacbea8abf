#include "server/app.h"

#include <cstdlib>
#include <optional>

#include "api/schema.h"

namespace harvella {
namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

void Settings::readEnvironment() {
  if (databaseUrl.empty()) databaseUrl = env("HARVELLA_DATABASE_URL");
  if (baseUrl.empty()) baseUrl = env("HARVELLA_BASE_URL");
  if (auto w = env("HARVELLA_WEB_DIR"); !w.empty() && webDir.empty()) webDir = w;
  if (auto d = env("HARVELLA_DATA"); !d.empty() && dataDir == "var") dataDir = d;
  if (tlsCert.empty()) tlsCert = env("HARVELLA_TLS_CERT");
  if (tlsKey.empty()) tlsKey = env("HARVELLA_TLS_KEY");
  if (trustedProxies.empty()) {
    const std::string list = env("HARVELLA_TRUSTED_PROXIES");
    size_t pos = 0;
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
  // Upload limits: a whole number, 0 = no limit; anything else keeps the default.
  auto count = [](const std::string& v) -> std::optional<long long> {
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

std::filesystem::path Settings::effectiveWebDir() const {
  // Empty: the copy built into the program, so the binary runs from anywhere.
  return webDir;
}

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

std::unique_ptr<api::Storage> openStorage(const Settings& s) {
  std::unique_ptr<api::Storage> storage =
      s.databaseUrl.empty() ? api::openSqlite((s.dataDir / "harvella.db").string())
                            : api::openPostgres(s.databaseUrl);
  api::migrate(*storage);
  return storage;
}

App::App(Settings settings) : settings_(std::move(settings)) {
  db_ = std::make_unique<api::Db>(openStorage(settings_));
  db_->bus().attach(db_->storage());
  mailer_ = std::make_unique<api::Mailer>(*db_, settings_.mail);
  api::AuthSettings as;
  as.fastHashing = settings_.fastHashing;
  as.baseUrl = settings_.effectiveBaseUrl();
  auth_ = std::make_unique<api::Auth>(*db_, *mailer_, as);
  files_ = std::make_unique<api::FileStore>(settings_.dataDir, settings_.effectiveBaseUrl(),
                                            &db_->storage(), settings_.uploadLimits);
}

App::~App() = default;

}  // namespace harvella
