// What a saved user edit brings up to date (lib/people/user_form.h decides
// which).
#pragma once
#include <nlohmann/json.hpp>

namespace harvella::api {
class Records;
}

namespace harvella {

// Brings the branches' area manager lists and the driver copy in step with
// a saved user, in the user's own unit of work. `before` is the row before
// the change (an empty object for a new row).
void syncAfterUserChange(api::Records& r, const nlohmann::json& before,
                         const nlohmann::json& saved);

}  // namespace harvella
