// Open server-sent event streams fed by record changes. Each stream brings
// what a change means to it (the text to send, if any) and whether its
// viewer may still watch: the session and role are asked again before every
// event and every heartbeat, and a stream whose viewer no longer may is
// closed, so signing out or losing the role ends it at once rather than at
// its next reconnect.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/http.h"

namespace harvella::api {
class ChangeBus;
struct ChangeEvent;
}  // namespace harvella::api

namespace harvella {

class LiveHub {
 public:
  struct Options {
    std::chrono::milliseconds heartbeat = std::chrono::seconds(25);
    // A stream ends after this long and the browser reconnects.
    std::chrono::milliseconds lifetime = std::chrono::minutes(10);
  };
  // The event text a change carries to this stream; nullopt: nothing.
  using Render = std::function<std::optional<std::string>(const api::ChangeEvent&)>;
  // Whether the stream's session still holds and its user may still watch.
  // Anything but a clear yes (the database not answering included) closes
  // the stream; the browser reconnects and is checked afresh.
  using StillAllowed = std::function<bool()>;

  // Listens to the changes of `tables` for as long as the hub lives (the
  // bus holds only a weak reference: either may go first).
  static std::shared_ptr<LiveHub> create(api::ChangeBus& bus,
                                         const std::vector<std::string>& tables, Options options);
  explicit LiveHub(Options options) : options_(options) {}
  ~LiveHub();
  LiveHub(const LiveHub&) = delete;
  LiveHub& operator=(const LiveHub&) = delete;

  void open(const std::shared_ptr<http::EventChannel>& channel, Render render,
            StillAllowed allowed);
  // Streams open now.
  size_t size();

 private:
  struct Stream {
    std::shared_ptr<http::EventChannel> channel;
    Render render;
    StillAllowed allowed;
    std::chrono::steady_clock::time_point endsAt;
  };

  std::vector<std::shared_ptr<Stream>> snapshot();
  void drop(const std::shared_ptr<Stream>& s);
  void deliver(const api::ChangeEvent& ev);
  void tick();

  Options options_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::thread ticker_;
};

}  // namespace harvella
