// Row timestamps: UTC, microseconds, strictly increasing within the process
// so that "newest first" is a total order even when the clock stands still.
#pragma once
#include <cstdint>
#include <string>

namespace harvella::api {

std::string stampNow();

// "YYYY-MM-DDTHH:MM:SS.uuuuuuZ" for microseconds since the epoch, as the
// row stamps are written.
std::string stampOfMicros(int64_t us);

}  // namespace harvella::api
