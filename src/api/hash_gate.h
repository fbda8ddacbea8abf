// A line in front of password hashing. One Argon2id hash takes 64 MiB for
// its duration, so a burst of sign-ins would otherwise take that much per
// request at once; here at most `slots` run together and the others wait
// their turn, each at most `maxWait`.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace harvella::api {

class HashGate {
 public:
  HashGate(int slots, std::chrono::milliseconds maxWait);

  // Runs `work` once a slot is free and returns true; false, without running
  // it, when no slot freed within the wait.
  bool run(const std::function<void()>& work);

  // Requests hashing or waiting now (for figures and tests).
  int busy() const;

 private:
  const int slots_;
  const std::chrono::milliseconds maxWait_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  int running_ = 0;
  int waiting_ = 0;
};

}  // namespace harvella::api
