/*
 * Makes the setup code on first use and logs it while no account exists.
 */
#include "services/first_run.h"

#include <spdlog/spdlog.h>

#include "api/auth.h"
#include "lib/auth/first_run.h"

namespace harvella {

const std::string& firstRunCode() {
  // A function-local static is initialised once, even when threads race.
  static const std::string code = newFirstRunCode();
  return code;
}

void announceFirstRun(api::Auth& auth, const std::string& baseUrl) {
  try {
    if (auth.hasAccounts()) return;
    spdlog::warn(
        "No account exists yet. Create the first administrator at {}/first-run from this "
        "machine, or from another one with the setup code {}",
        baseUrl, firstRunCode());
  } catch (const std::exception& e) {
    spdlog::warn("first run: could not check for accounts: {}", e.what());
  }
}

}  // namespace harvella
