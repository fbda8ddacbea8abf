#include "server/live_routes.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/db.h"
#include "api/events.h"
#include "base/text.h"
#include "lib/drivers/driver_mission.h"
#include "lib/people/permissions.h"
#include "server/app.h"
#include "server/web_session.h"

namespace harvella {
namespace {

using nlohmann::json;
using Steady = std::chrono::steady_clock;

constexpr auto kHeartbeat = std::chrono::seconds(25);
constexpr auto kStreamLifetime = std::chrono::minutes(10);

std::string sseEvent(std::string_view name, const json& data) {
  std::string out = "event: ";
  out += name;
  out += "\ndata: ";
  out += data.dump();
  out += "\n\n";
  return out;
}

bool assignedTo(const json& row, const std::string& email) {
  const std::string d = lowerTrimmed(textField(row, "assigned_driver_email"));
  return !d.empty() && d == email;
}

class LiveHub {
 public:
  explicit LiveHub(App& app) {
    for (const char* table : {"orders", "waste", "transfers"})
      app.db().bus().subscribe(table, [this](const api::ChangeEvent& ev) { deliver(ev); });
  }
  ~LiveHub() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (ticker_.joinable()) ticker_.join();
  }

  void open(const std::shared_ptr<http::EventChannel>& ch, const std::string& email) {
    // The browser waits this long before reconnecting after a stream ends.
    ch->send("retry: 3000\n: open\n\n");
    std::lock_guard lk(mu_);
    streams_.push_back({ch, email, Steady::now() + kStreamLifetime});
    if (!ticker_.joinable()) ticker_ = std::thread([this] { tick(); });
  }

 private:
  struct Stream {
    std::shared_ptr<http::EventChannel> channel;
    std::string email;  // lower case
    Steady::time_point endsAt;
  };

  std::vector<Stream> snapshot() {
    std::lock_guard lk(mu_);
    return streams_;
  }

  void deliver(const api::ChangeEvent& ev) {
    if (ev.type == "delete") return;
    const std::string kind = ev.table == "orders"  ? "order"
                             : ev.table == "waste" ? "waste"
                                                   : "transfer";
    for (const auto& s : snapshot()) {
      if (!s.channel->open()) continue;
      if (auto a = driver::alertFor(kind, ev.newRow, s.email)) {
        s.channel->send(sseEvent("alert", {{"id", a->id},
                                           {"kind", a->kind},
                                           {"title", a->title},
                                           {"body", a->body},
                                           {"tag", a->tag},
                                           {"link", a->link}}));
      } else if (assignedTo(ev.newRow, s.email) || assignedTo(ev.oldRow, s.email)) {
        s.channel->send(sseEvent("changed", {{"kind", kind}, {"id", textField(ev.newRow, "id")}}));
      }
    }
  }

  void tick() {
    std::unique_lock lk(mu_);
    while (!stopping_) {
      cv_.wait_for(lk, kHeartbeat, [this] { return stopping_; });
      if (stopping_) break;
      const auto now = Steady::now();
      std::vector<Stream> keep;
      for (auto& s : streams_) {
        if (!s.channel->open()) continue;
        if (now >= s.endsAt) {
          s.channel->close();
          continue;
        }
        s.channel->send(": ping\n\n");
        keep.push_back(std::move(s));
      }
      streams_.swap(keep);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<Stream> streams_;
  std::thread ticker_;
};

}  // namespace

void addLiveRoutes(http::Router& router, App& app) {
  // Lives as long as the process, like the web frame.
  static std::vector<std::unique_ptr<LiveHub>> hubs;
  hubs.push_back(std::make_unique<LiveHub>(app));
  LiveHub* hub = hubs.back().get();
  router.get("/live/driver", [&app, hub](const http::Request& q, http::Response& s) {
    const web::Viewer v = web::resolveViewer(app, q);
    if (v.state == web::Viewer::State::Unavailable)
      return s.json(503, {{"error", "The server could not check your session. Try again."}});
    if (v.state != web::Viewer::State::SignedIn) return s.json(401, {{"error", "Sign in again."}});
    if (!isDriver(v.user)) return s.json(403, {{"error", "Driver access required."}});
    const std::string email = lowerTrimmed(textField(v.user, "email"));
    if (email.empty()) return s.json(403, {{"error", "Driver access required."}});
    s.status = 200;
    s.contentType = "text/event-stream; charset=utf-8";
    s.setHeader("Cache-Control", "no-store");
    // Proxies must pass events on as they come.
    s.setHeader("X-Accel-Buffering", "no");
    s.stream = [hub, email](std::shared_ptr<http::EventChannel> ch) { hub->open(ch, email); };
  });
}

}  // namespace harvella
