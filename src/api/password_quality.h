// Whether a new password is good enough: long enough, not a dictionary word
// or a simple pattern, not the old password nor the person's address
// (libpwquality with its cracklib dictionary).
#pragma once
#include <optional>
#include <string>

namespace harvella::api {

// nullopt for an acceptable password, otherwise the reason it is refused,
// as a sentence for the person choosing it.
std::optional<std::string> passwordWeakness(const std::string& password,
                                            const std::string& oldPassword,
                                            const std::string& email);

}  // namespace harvella::api
