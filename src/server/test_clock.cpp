/*
 * Lets a client read and set the server's time over HTTP once allowTestClock has been called. A
 * post uses setClock to install a fixed or a shifted clock, or to go back to the system's; when it
 * succeeds it answers as the get does, with the time now in force and the frozen flag.
 */
#include "server/test_clock.h"

#include <spdlog/spdlog.h>

#include <atomic>

#include "base/clock.h"

namespace harvella {

namespace {

using nlohmann::json;

std::atomic<bool> allowed{false};
// Only reported in answers; the installed clock decides whether time stands still.
std::atomic<bool> frozen{false};

// The system clock shifted so that it read `startAt` when it was made: time
// runs on from there.
class ShiftedClock : public Clock {
 public:
  // Made at 10:00 with startAt 08:30, the offset is -1:30, so at 10:05 the clock reads 08:35.
  explicit ShiftedClock(TimePoint startAt) : offset_(startAt - std::chrono::system_clock::now()) {}
  TimePoint now() const override { return std::chrono::system_clock::now() + offset_; }

 private:
  std::chrono::system_clock::duration offset_;
};

void answer(http::Response& res) {
  res.json(200, {{"now", toIsoUtc(now())}, {"frozen", frozen.load()}});
}

void fail(http::Response& res, int status, const std::string& message) {
  res.json(status, {{"error", message}});
}

}  // namespace

void allowTestClock() { allowed = true; }
bool testClockAllowed() { return allowed; }

void addTestClockRoutes(http::Router& router) {
  // Read once, at registration: allowing the clock later adds no routes.
  if (!allowed) return;
  router.get("/_test/clock", [](const http::Request&, http::Response& res) { answer(res); });
  router.post("/_test/clock", [](const http::Request& req, http::Response& res) {
    // A prefix match, so "application/json; charset=utf-8" passes too.
    if (req.header("content-type").rfind("application/json", 0) != 0)
      return fail(res, 415, "send the time as JSON: {\"now\": \"2026-04-26T08:30:00Z\"}");
    // With exceptions off, broken JSON comes back as a discarded value, which is no object and so
    // gets the 400 below.
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("now"))
      return fail(res, 400, "expected {\"now\": \"<ISO time>\" | null, \"frozen\": bool}");
    if (body["now"].is_null()) {
      setClock(nullptr);
      frozen = false;
      spdlog::warn("TEST CLOCK: back to the system clock");
      return answer(res);
    }
    if (!body["now"].is_string()) return fail(res, 400, "\"now\" must be an ISO time or null");
    TimePoint at;
    try {
      at = parseUtc(body["now"].get<std::string>());
    } catch (const std::exception&) {
      return fail(res, 400, "not an ISO time: " + body["now"].get<std::string>());
    }
    const bool stand = body.value("frozen", false);
    if (stand)
      setClock(std::make_shared<FixedClock>(at));
    else
      setClock(std::make_shared<ShiftedClock>(at));
    frozen = stand;
    spdlog::warn("TEST CLOCK: the server's time is now {}{}", toIsoUtc(at),
                 stand ? " (frozen)" : "");
    answer(res);
  });
}

}  // namespace harvella
