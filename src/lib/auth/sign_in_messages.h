// What the sign-in screen tells the user when signing in failed.
#pragma once
#include <string>

namespace harvella {

// First matching rule on the error message (case-insensitive): invalid
// credentials, unconfirmed e-mail, time-out, network; else the message
// itself, or "Sign-in failed" when there is none.
std::string signInErrorMessage(const std::string& message);

}  // namespace harvella
