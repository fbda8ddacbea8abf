/*
 * Works out sign-in delays as pure functions over a caller-held state: nothing is stored here, and
 * the current time is passed in. A failure turns the old state into a new one, and the remaining
 * wait is derived from that state's count and last failure time. Both paths first drop a count
 * that has gone stale, so a forgotten key restarts at one failure.
 */
#include "api/sign_in_throttle.h"

#include <arpa/inet.h>

#include <algorithm>

namespace harvella {

using std::chrono::seconds;

int countedFailures(const ThrottleState& s, const ThrottleRule& r, TimePoint now) {
  if (s.failures <= 0) return 0;
  if (now - s.lastFailure >= r.forgetAfter) return 0;
  return s.failures;
}

seconds waitAfter(int failures, const ThrottleRule& r) {
  if (failures < r.freeFailures) return seconds(0);
  // Doubling past the ceiling: stop before the shift overflows.
  seconds wait = r.firstWait;
  // With the default rule, 5 failures give 1 s, 6 give 2 s and 10 give 32 s; at 15 the loop stops
  // at 1024 s and the cap makes it 900 s.
  for (int i = r.freeFailures; i < failures && wait < r.maxWait; ++i) wait *= 2;
  return std::min(wait, r.maxWait);
}

seconds remainingWait(const ThrottleState& s, const ThrottleRule& r, TimePoint now) {
  const int n = countedFailures(s, r, now);
  const auto until = s.lastFailure + waitAfter(n, r);
  if (n < r.freeFailures || until <= now) return seconds(0);
  return std::chrono::ceil<seconds>(until - now);
}

ThrottleState withFailure(const ThrottleState& s, const ThrottleRule& r, TimePoint now) {
  // Keeping the later time stops a clock that steps back from shortening the wait.
  return {countedFailures(s, r, now) + 1, std::max(now, s.lastFailure)};
}

std::string tooManyAttemptsMessage(seconds wait) {
  const auto n = std::max<int64_t>(wait.count(), 1);
  std::string when;
  if (n < 60) {
    when = std::to_string(n) + (n == 1 ? " second" : " seconds");
  } else {
    const int64_t minutes = (n + 59) / 60;
    when = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return "Too many sign-in attempts. Try again in " + when + ".";
}

std::string clientKey(const std::string& address) {
  in6_addr a6{};
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &a6) != 1)
    return address;
  // An IPv4 address written as IPv6 stays one address.
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    char out[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a6.s6_addr[12], out, sizeof out);
    return out;
  }
  // Clearing the low 8 bytes gives every host of one /64 the same key text.
  std::fill(std::begin(a6.s6_addr) + 8, std::end(a6.s6_addr), 0);
  char out[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &a6, out, sizeof out);
  return std::string(out) + "/64";
}

}  // namespace harvella
