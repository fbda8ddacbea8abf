#include "shell/embedded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "api/mail.h"
#include "server/app.h"
#include "server/routes.h"

namespace harvella::shell {

namespace {

constexpr const char* kHost = "127.0.0.1";
// Uploads are stored with their full address, port included, so the server
// keeps the port it had last time whenever that port is still free.
constexpr const char* kPortFile = "desktop-port";

std::optional<int> rememberedPort(const std::filesystem::path& dataDir) {
  std::ifstream in(dataDir / kPortFile);
  int port = 0;
  if (in >> port && port > 0 && port < 65536) return port;
  return std::nullopt;
}

void rememberPort(const std::filesystem::path& dataDir, int port) {
  std::ofstream out(dataDir / kPortFile, std::ios::trunc);
  out << port << "\n";
  if (!out.flush()) spdlog::warn("cannot record the server's port in {}", dataDir.string());
}

// A loopback port that is free right now (the system picks it).
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot open a socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

}  // namespace

EmbeddedServer::EmbeddedServer(const std::filesystem::path& dataDir) {
  std::filesystem::create_directories(dataDir);
  std::optional<int> candidate = rememberedPort(dataDir);
  // The app needs its own address before the port is bound, so the port is
  // chosen first; another program may take a free port in between, hence the retries.
  for (int attempt = 0; attempt < 4 && !server_; ++attempt) {
    const int port = candidate ? *candidate : freeLoopbackPort();
    candidate.reset();
    Settings settings;
    settings.host = kHost;
    settings.port = port;
    settings.dataDir = dataDir;
    settings.baseUrl = "http://" + std::string(kHost) + ":" + std::to_string(port);
    settings.mail = api::Mailer::fromEnvironment();
    auto app = std::make_unique<App>(std::move(settings));
    auto server = std::make_unique<RunningServer>(*app);
    try {
      port_ = server->bind(kHost, port);
    } catch (const std::exception& e) {
      spdlog::info("port {} is taken ({}), trying another", port, e.what());
      continue;
    }
    app_ = std::move(app);
    server_ = std::move(server);
  }
  if (!server_) throw std::runtime_error("cannot bind a loopback port");
  rememberPort(dataDir, port_);
  app_->mailer().start();

  std::promise<void> finished;
  finished_ = finished.get_future();
  thread_ = std::thread([this, done = std::move(finished)]() mutable {
    try {
      server_->serve();
    } catch (const std::exception& e) {
      spdlog::error("the embedded server stopped: {}", e.what());
    }
    done.set_value();
  });
  spdlog::info("embedded server on {} with data in {}", baseUrl(), dataDir.string());
}

EmbeddedServer::~EmbeddedServer() {
  // stop() does nothing until the serving loop has started, so keep asking
  // until the thread has finished.
  using namespace std::chrono_literals;
  while (finished_.valid() && finished_.wait_for(20ms) != std::future_status::ready)
    server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string EmbeddedServer::baseUrl() const {
  return "http://" + std::string(kHost) + ":" + std::to_string(port_);
}

}  // namespace harvella::shell
