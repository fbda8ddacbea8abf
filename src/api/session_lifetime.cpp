/*
 * Expiry is the earlier of the idle and absolute limits, and a session has already ended at that
 * exact instant.
 */
#include "api/session_lifetime.h"

#include <algorithm>

namespace harvella {

TimePoint sessionExpiry(TimePoint opened, TimePoint now, const SessionLifetime& l) {
  return std::min(now + l.idle, opened + l.absolute);
}

bool sessionLive(TimePoint opened, TimePoint expires, TimePoint now, const SessionLifetime& l) {
  return now < expires && now < opened + l.absolute;
}

}  // namespace harvella
