// Growing waits between failed sign-ins, kept per key (an account's address,
// a client address, a device). A few failures are free; after them each
// failure doubles the wait before the next attempt, up to a ceiling; a key
// quiet for long enough starts afresh. Nothing here sleeps: callers refuse
// an early attempt and say how long to wait.
#pragma once
#include <chrono>
#include <string>

#include "base/clock.h"

namespace harvella {

struct ThrottleRule {
  int freeFailures = 5;                         // failures before the first wait
  std::chrono::seconds firstWait{1};            // doubles with each failure after them
  std::chrono::seconds maxWait{15 * 60};        // the ceiling of one wait
  std::chrono::seconds forgetAfter{24 * 3600};  // failures older than this are forgotten
};

struct ThrottleState {
  int failures = 0;
  TimePoint lastFailure{};
};

// The failures that still count at `now`: none once the last one is older
// than `forgetAfter`.
int countedFailures(const ThrottleState& s, const ThrottleRule& r, TimePoint now);

// The wait that follows the last of `failures` failures.
std::chrono::seconds waitAfter(int failures, const ThrottleRule& r);

// How long the next attempt must still wait at `now`; zero when it may go
// ahead. Rounded up to whole seconds.
std::chrono::seconds remainingWait(const ThrottleState& s, const ThrottleRule& r, TimePoint now);

// The state after one more failure at `now`.
ThrottleState withFailure(const ThrottleState& s, const ThrottleRule& r, TimePoint now);

// "Too many sign-in attempts. Try again in 40 seconds." (minutes from one
// minute on, rounded up).
std::string tooManyAttemptsMessage(std::chrono::seconds wait);

// The part of a client address that one client controls: an IPv6 address
// is counted by its /64 network (one line hands out a whole /64), anything
// else as it is.
std::string clientKey(const std::string& address);

}  // namespace harvella
