// The background sender of web pushes: a request (people, roles, message) is
// queued and returns at once; a worker thread resolves the audience to their
// devices, encrypts the message for each device, signs for its push service
// and posts it. Failed posts are tried again a bounded number of times;
// devices whose push service says they are gone (404, 410) are removed.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/push/endpoint.h"
#include "lib/push/message.h"
#include "lib/push/vapid.h"
#include "services/push/store.h"
#include "services/push/transport.h"

namespace harvella::push {

struct SenderOptions {
  EndpointPolicy policy{};
  std::string subject{};  // the VAPID contact (mailto: or https:)
  // Waits before the second, third, … attempt; attempts = 1 + its size.
  std::vector<std::chrono::milliseconds> retryDelays{std::chrono::seconds(5),
                                                     std::chrono::seconds(30)};
  // Requests and deliveries waiting at once; more are dropped (and logged).
  size_t maxPending = 5000;
  int ttlSeconds = 24 * 3600;  // how long a push service keeps an undelivered message
};

class PushSender {
 public:
  using KeySource = std::function<VapidKey()>;
  PushSender(PushStore& store, KeySource key, SenderOptions options,
             PushTransport transport = curlPost, Resolver resolve = resolveHost);
  ~PushSender();
  PushSender(const PushSender&) = delete;
  PushSender& operator=(const PushSender&) = delete;

  // Queues a request; never blocks on I/O and never throws.
  void enqueue(PushRequest request) noexcept;

  // The worker thread; stop() ends it (what is still queued is dropped).
  void start();
  void stop();

  // Works through the queue in the calling thread, waiting for retries as
  // they fall due, until nothing is left (tests; not with start()).
  void drain();

  struct Counts {
    int delivered = 0;
    int removed = 0;  // devices the push service called gone
    int failed = 0;   // gave up: refused endpoint, a final error, retries used up
    int retried = 0;
  };
  Counts counts() const;

 private:
  struct Delivery {
    StoredSubscription device;
    std::string message;
    std::string urgency;
    size_t attempt = 0;
  };
  using Due = std::chrono::steady_clock::time_point;

  // One piece of work if there is one due; false when there was none.
  bool step(std::unique_lock<std::mutex>& lk);
  std::vector<Delivery> expand(const PushRequest& request);
  // One attempt; true when it should be tried again.
  bool attempt(Delivery& d);
  void run();
  size_t pendingLocked() const { return requests_.size() + deliveries_.size(); }

  PushStore& store_;
  KeySource keySource_;
  SenderOptions options_;
  PushTransport transport_;
  Resolver resolve_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<PushRequest> requests_;
  std::multimap<Due, Delivery> deliveries_;
  Counts counts_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace harvella::push
