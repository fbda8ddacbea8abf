/*
 * Requests wait in one queue; the deliveries made from them, one per device, wait in a map ordered
 * by due time. step() does one piece of work: it expands a request into deliveries, or makes one
 * attempt at the earliest due delivery and puts it back with a later time if it should be tried
 * again. run() repeats this on the worker thread until stop(), drain() on the caller's thread
 * until nothing waits. mu_ guards both containers and the counts, and is released during database,
 * encryption and network work.
 */
#include "services/push/sender.h"

#include <spdlog/spdlog.h>

#include <set>

#include "base/clock.h"
#include "base/text.h"
#include "lib/push/base64url.h"
#include "lib/push/ece.h"

namespace harvella::push {

PushSender::PushSender(PushStore& store, KeySource key, SenderOptions options,
                       PushTransport transport, Resolver resolve)
    : store_(store),
      keySource_(std::move(key)),
      options_(std::move(options)),
      transport_(std::move(transport)),
      resolve_(std::move(resolve)) {}

// Destroying a std::thread that is still joinable ends the process, so the worker is joined before
// the members it uses go away.
PushSender::~PushSender() { stop(); }

void PushSender::enqueue(PushRequest request) noexcept {
  // The method is noexcept, so an exception from push_back would end the process if it got out;
  // the request is given up with a log line instead.
  try {
    std::lock_guard lk(mu_);
    if (pendingLocked() >= options_.maxPending) {
      spdlog::warn("web push: queue full, dropped \"{}\"", request.title);
      return;
    }
    requests_.push_back(std::move(request));
  } catch (const std::exception& e) {
    spdlog::warn("web push: could not queue a message: {}", e.what());
    return;
  }
  cv_.notify_one();
}

void PushSender::start() {
  std::lock_guard lk(mu_);
  if (worker_.joinable()) return;
  stopping_ = false;
  worker_ = std::thread([this] { run(); });
}

void PushSender::stop() {
  {
    // The flag is set under mu_ so that the worker cannot miss it between testing its wait
    // condition and falling asleep. The join below happens after the lock is released, because the
    // worker needs mu_ to leave its loop; a post under way is finished first.
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

PushSender::Counts PushSender::counts() const {
  std::lock_guard lk(mu_);
  return counts_;
}

void PushSender::run() {
  std::unique_lock lk(mu_);
  while (!stopping_) {
    if (step(lk)) continue;
    // With no delivery waiting, only a new request or stop() can bring work. Otherwise the wait
    // ends at the earliest due time or on a notify, and an early wake does no harm because the
    // loop tests everything again.
    if (deliveries_.empty())
      cv_.wait(lk, [&] { return stopping_ || !requests_.empty(); });
    else
      cv_.wait_until(lk, deliveries_.begin()->first);
  }
}

void PushSender::drain() {
  std::unique_lock lk(mu_);
  while (!requests_.empty() || !deliveries_.empty()) {
    if (step(lk)) continue;
    // step() returned false, so no request is left and the earliest delivery is not due yet;
    // begin() is therefore valid.
    cv_.wait_until(lk, deliveries_.begin()->first);
  }
}

bool PushSender::step(std::unique_lock<std::mutex>& lk) {
  // Requests go before due deliveries. lk is held on entry and again on return, but not while
  // expand() or attempt() runs.
  if (!requests_.empty()) {
    PushRequest request = std::move(requests_.front());
    requests_.pop_front();
    lk.unlock();
    std::vector<Delivery> batch;
    try {
      batch = expand(request);
    } catch (const std::exception& e) {
      spdlog::warn("web push: could not find the devices for \"{}\": {}", request.title, e.what());
    }
    lk.lock();
    const auto now = std::chrono::steady_clock::now();
    for (auto& d : batch) {
      // The limit is tested per delivery: with maxPending 5000 and 4998 waiting, a request for
      // three devices gets two deliveries in and loses the third.
      if (pendingLocked() >= options_.maxPending) {
        spdlog::warn("web push: queue full, dropped a delivery of \"{}\"", request.title);
        break;
      }
      deliveries_.emplace(now, std::move(d));
    }
    return true;
  }
  if (deliveries_.empty() || deliveries_.begin()->first > std::chrono::steady_clock::now())
    return false;
  // Taken out of the map before unlocking, so nothing else refers to it during the attempt. It
  // does not count as pending meanwhile.
  Delivery d = std::move(deliveries_.begin()->second);
  deliveries_.erase(deliveries_.begin());
  lk.unlock();
  bool again = false;
  try {
    again = attempt(d);
  } catch (const std::exception& e) {
    spdlog::warn("web push: delivery failed: {}", e.what());
    lk.lock();
    ++counts_.failed;
    return true;
  }
  lk.lock();
  if (!again) return true;
  // attempt() has already raised d.attempt. With the two default delays, attempts 1 and 2 wait
  // retryDelays[0] and [1], 5 s and 30 s; after attempt 3 the test 3 > 2 gives up.
  if (d.attempt > options_.retryDelays.size()) {
    ++counts_.failed;
    return true;
  }
  ++counts_.retried;
  deliveries_.emplace(std::chrono::steady_clock::now() + options_.retryDelays[d.attempt - 1],
                      std::move(d));
  return true;
}

std::vector<PushSender::Delivery> PushSender::expand(const PushRequest& request) {
  std::vector<std::string> people = request.emails;
  for (auto& e : store_.roleMemberEmails(request.roles, request.branchId)) people.push_back(e);
  std::vector<Delivery> out;
  const std::string message = pushMessageText(request, kMaxPushPlaintext);
  const std::string urgency = urgencyOf(request.priority);
  // A device reached both by e-mail and by role must get the message once, so endpoints already
  // seen are skipped.
  std::set<std::string> seen;
  for (auto& device : store_.subscriptionsOf(people))
    if (seen.insert(device.endpoint).second) out.push_back({std::move(device), message, urgency});
  return out;
}

bool PushSender::attempt(Delivery& d) {
  ++d.attempt;
  // Checked again on every attempt, since the name may resolve to another address than when the
  // device was saved.
  const CheckedEndpoint checked = checkEndpoint(d.device.endpoint, options_.policy, resolve_);
  if (!checked.ok()) {
    // A name that does not resolve may be a passing failure; anything else
    // (a private address now) is refused for good.
    if (checked.problem == EndpointProblem::Unresolvable) return true;
    spdlog::warn("web push: endpoint at {} refused: {}", checked.endpoint.origin,
                 endpointProblemText(checked.problem));
    // mu_ is not recursive: the counts can be locked here only because step() released it before
    // calling.
    std::lock_guard lk(mu_);
    ++counts_.failed;
    return false;
  }
  const VapidKey key = keySource_();
  const auto p256dh = base64UrlDecode(d.device.p256dh);
  const auto auth = base64UrlDecode(d.device.auth);
  if (!p256dh || !auth) throw CryptoError("the stored device keys are damaged");
  const int64_t expires =
      std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count() +
      kVapidTokenSeconds;
  PushPost post;
  post.url = d.device.endpoint;
  post.endpoint = checked.endpoint;
  // Posting to an address from this very check leaves no second lookup that could give a different
  // answer.
  post.address = checked.addresses.front();
  post.body = encryptPushMessage(d.message, *p256dh, *auth);
  post.headers = {
      "Content-Type: application/octet-stream",
      "Content-Encoding: aes128gcm",
      "TTL: " + std::to_string(options_.ttlSeconds),
      "Urgency: " + d.urgency,
      "Authorization: " +
          vapidAuthorization(key, checked.endpoint.origin, expires, options_.subject),
  };
  const PushPostResult result = transport_(post);
  switch (outcomeOf(result.status)) {
    case DeliveryOutcome::Delivered: {
      std::lock_guard lk(mu_);
      ++counts_.delivered;
      return false;
    }
    // The row is removed before mu_ is taken, so the database call does not hold up enqueue(). If
    // it throws, step() counts the delivery as failed.
    case DeliveryOutcome::Gone: {
      // The device unsubscribed or its subscription expired.
      store_.removeSubscription(d.device.endpoint);
      std::lock_guard lk(mu_);
      ++counts_.removed;
      return false;
    }
    case DeliveryOutcome::Retry:
      spdlog::info("web push: {} answered {} ({}) on attempt {}", checked.endpoint.origin,
                   result.status, result.error, d.attempt);
      return true;
    case DeliveryOutcome::Failed:
      break;
  }
  spdlog::warn("web push: {} refused the message with {}: {}", checked.endpoint.origin,
               result.status, result.error);
  std::lock_guard lk(mu_);
  ++counts_.failed;
  return false;
}

}  // namespace harvella::push
