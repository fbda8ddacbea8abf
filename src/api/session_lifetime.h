// How long a signed-in session lives: it expires after `idle` without use,
// and at the latest `absolute` after it was opened, however much it is used.
#pragma once
#include <chrono>

#include "base/clock.h"

namespace harvella {

struct SessionLifetime {
  std::chrono::seconds idle{14 * 24 * 3600};
  std::chrono::seconds absolute{30 * 24 * 3600};
};

// The expiry of a session opened at `opened` and used at `now`.
TimePoint sessionExpiry(TimePoint opened, TimePoint now, const SessionLifetime& l);

// Whether a session opened at `opened` with the stored expiry still holds at
// `now`. The opening time is checked too, so a shorter lifetime set later
// also ends sessions whose stored expiry lies beyond it.
bool sessionLive(TimePoint opened, TimePoint expires, TimePoint now, const SessionLifetime& l);

}  // namespace harvella
