// The first-run code of this server process: made once, printed to the log
// at start while no account exists, and asked of anyone who opens the
// first-run screen from another machine.
#pragma once
#include <string>

namespace harvella::api {
class Auth;
}

namespace harvella {

// This process's code (the same for its whole life).
const std::string& firstRunCode();

// At start: when no account exists, logs where to create the first
// administrator and the code. Never throws.
void announceFirstRun(api::Auth& auth, const std::string& baseUrl);

}  // namespace harvella
