/*
 * Turns a raw sign-in error into user text by testing known fragments in a fixed order.
 */
#include "lib/auth/sign_in_messages.h"

#include <algorithm>

namespace harvella {

std::string signInErrorMessage(const std::string& message) {
  std::string m = message;
  std::transform(m.begin(), m.end(), m.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Searches the lowercased copy; the original stays untouched for the fallback. Rule order
  // matters: "network timed out" gets the time-out text.
  auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
  if (has("invalid login credentials")) return "Wrong email or password.";
  if (has("email not confirmed")) return "Confirm your email first (check your inbox).";
  if (has("timed out")) return "Server took too long. Check your connection and try again.";
  if (has("network") || has("fetch")) return "Network error — check your internet connection.";
  return message.empty() ? "Sign-in failed" : message;
}

}  // namespace harvella
