/*
 * Passes record changes on to open streams and ends streams that are too old or whose viewer may
 * no longer watch. Two paths work on the shared list: deliver, called for a change, and tick,
 * running on the hub's own thread once per heartbeat. Both copy the list under mu_ and use the
 * copy unlocked, so rendering, checking and sending do not hold up open or size. The first open
 * starts the thread and the destructor joins it.
 */
#include "server/live_hub.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "api/events.h"

namespace harvella {
namespace {

// An empty function counts as no. The exception is caught here because one escaping from the
// ticker thread would end the process.
bool stillAllowed(const LiveHub::StillAllowed& allowed) {
  try {
    return allowed && allowed();
  } catch (const std::exception& e) {
    spdlog::warn("live stream: the viewer could not be checked: {}", e.what());
    return false;
  }
}

}  // namespace

std::shared_ptr<LiveHub> LiveHub::create(api::ChangeBus& bus,
                                         const std::vector<std::string>& tables, Options options) {
  auto hub = std::make_shared<LiveHub>(options);
  const std::weak_ptr<LiveHub> weak = hub;
  for (const auto& table : tables)
    bus.subscribe(table, [weak](const api::ChangeEvent& ev) {
      if (auto h = weak.lock()) h->deliver(ev);
    });
  return hub;
}

LiveHub::~LiveHub() {
  {
    std::lock_guard lk(mu_);
    // Set under the mutex, so the ticker cannot miss it between testing the flag and going to
    // sleep.
    stopping_ = true;
  }
  cv_.notify_all();
  // A hub that never had a stream has no thread. The join happens outside the lock, since tick
  // must take mu_ again to finish.
  if (ticker_.joinable()) ticker_.join();
}

void LiveHub::open(const std::shared_ptr<http::EventChannel>& channel, Render render,
                   StillAllowed allowed) {
  // The browser waits this long before reconnecting after a stream ends.
  channel->send("retry: 3000\n: open\n\n");
  auto s = std::make_shared<Stream>(Stream{channel, std::move(render), std::move(allowed),
                                           std::chrono::steady_clock::now() + options_.lifetime});
  std::lock_guard lk(mu_);
  streams_.push_back(std::move(s));
  if (!ticker_.joinable()) ticker_ = std::thread([this] { tick(); });
}

size_t LiveHub::size() {
  std::lock_guard lk(mu_);
  return static_cast<size_t>(std::count_if(streams_.begin(), streams_.end(),
                                           [](const auto& s) { return s->channel->open(); }));
}

std::vector<std::shared_ptr<LiveHub::Stream>> LiveHub::snapshot() {
  std::lock_guard lk(mu_);
  return streams_;
}

void LiveHub::drop(const std::shared_ptr<Stream>& s) {
  s->channel->close();
  std::lock_guard lk(mu_);
  std::erase(streams_, s);
}

void LiveHub::deliver(const api::ChangeEvent& ev) {
  for (const auto& s : snapshot()) {
    // Closed channels are only skipped here; the next tick removes them.
    if (!s->channel->open()) continue;
    const auto text = s->render(ev);
    if (!text) continue;
    // Checked when there is something to send: nothing reaches a viewer
    // who signed out or lost the role since the stream opened.
    if (!stillAllowed(s->allowed)) {
      drop(s);
      continue;
    }
    s->channel->send(*text);
  }
}

void LiveHub::tick() {
  std::unique_lock lk(mu_);
  while (!stopping_) {
    cv_.wait_for(lk, options_.heartbeat, [this] { return stopping_; });
    if (stopping_) break;
    // The checks read the database: not under the lock.
    std::vector<std::shared_ptr<Stream>> all = streams_;
    lk.unlock();
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Stream>> ended;
    for (const auto& s : all) {
      if (!s->channel->open()) {
        ended.push_back(s);
      } else if (now >= s->endsAt || !stillAllowed(s->allowed)) {
        s->channel->close();
        ended.push_back(s);
      } else {
        s->channel->send(": ping\n\n");
      }
    }
    lk.lock();
    // Removed one by one instead of storing the copy back, because open may have added streams
    // while the lock was released.
    std::erase_if(streams_, [&](const auto& s) {
      return std::find(ended.begin(), ended.end(), s) != ended.end();
    });
  }
}

}  // namespace harvella
