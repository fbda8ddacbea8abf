// Row timestamps: UTC, microseconds, strictly increasing within the process
// so that "newest first" is a total order even when the clock stands still.
#pragma once
#include <string>

namespace harvella::api {

std::string stampNow();

}  // namespace harvella::api
