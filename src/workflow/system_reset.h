// The system reset as an action: an administrator and the exact phrase, then
// one transaction (services/system_reset), then its audit line.
#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

#include "lib/setup/system_reset.h"

namespace harvella::api {
class Db;
}

namespace harvella {

// The refusals, checked before anything is touched: ForbiddenError for
// anyone who is not an administrator, UserError 422 "You must type exactly:
// YNRHG NLCFOAJJ" for any other phrase.
void checkResetAllowed(const nlohmann::json& user, std::string_view phrase);

ResetOutcome resetSystem(api::Db& db, const nlohmann::json& user, std::string_view phrase);

}  // namespace harvella
