/*
 * Admits up to slots_ callers at once by counting them under a mutex, which is not held while the
 * work itself runs.
 */
#include "api/hash_gate.h"

#include <algorithm>

namespace harvella::api {

HashGate::HashGate(int slots, std::chrono::milliseconds maxWait)
    : slots_(std::max(1, slots)), maxWait_(maxWait) {}

bool HashGate::run(const std::function<void()>& work) {
  {
    std::unique_lock lk(mu_);
    ++waiting_;
    const bool got = freed_.wait_for(lk, maxWait_, [&] { return running_ < slots_; });
    --waiting_;
    if (!got) return false;
    ++running_;
  }
  // Gives the slot back in a destructor, so it is freed even when work throws.
  struct Release {
    HashGate& g;
    ~Release() {
      {
        std::lock_guard lk(g.mu_);
        --g.running_;
      }
      g.freed_.notify_one();
    }
  } release{*this};
  work();
  return true;
}

int HashGate::busy() const {
  std::lock_guard lk(mu_);
  return running_ + waiting_;
}

}  // namespace harvella::api
