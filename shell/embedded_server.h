// The harvella server running inside the desktop program, for a shell that
// has no deployment to open: SQLite in the user's data directory, a loopback
// port, served from a background thread until the object is destroyed.
#pragma once
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace harvella {
class App;
class RunningServer;
}  // namespace harvella

namespace harvella::shell {

class EmbeddedServer {
 public:
  // Opens (and migrates) the storage in dataDir and starts serving. Throws
  // when the storage cannot be opened or no loopback port can be bound.
  explicit EmbeddedServer(const std::filesystem::path& dataDir);
  ~EmbeddedServer();
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;

 private:
  std::unique_ptr<App> app_;
  std::unique_ptr<RunningServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::future<void> finished_;
};

}  // namespace harvella::shell
