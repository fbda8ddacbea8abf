/*
 * Judges a new password with a length check of its own followed by libpwquality, and returns
 * either nothing or one sentence giving the reason for refusal.
 */
#include "api/password_quality.h"

#include <pwquality.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace harvella::api {
namespace {

constexpr int kMinLength = 8;

// "The password is a palindrome" as the end of our own sentence.
std::string clause(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s + ".";
}

}  // namespace

std::optional<std::string> passwordWeakness(const std::string& password,
                                            const std::string& oldPassword,
                                            const std::string& email) {
  if (password.size() < kMinLength)
    return "Choose a password of at least " + std::to_string(kMinLength) + " characters.";
  // The dictionary lookup keeps state of its own: one check at a time.
  static std::mutex mu;
  std::lock_guard lk(mu);
  std::unique_ptr<pwquality_settings_t, decltype(&pwquality_free_settings)> settings(
      pwquality_default_settings(), pwquality_free_settings);
  if (!settings) throw std::runtime_error("password check: out of memory");
  pwquality_set_int_value(settings.get(), PWQ_SETTING_MIN_LENGTH, kMinLength);
  // Without an "@", find gives npos and the whole string counts as the user name.
  const std::string user = email.substr(0, email.find('@'));
  void* aux = nullptr;
  // Null tells the library to skip the comparison with the old password or the user name. A result
  // of zero or more is a strength score; a negative one is an error code.
  const int rc = pwquality_check(settings.get(), password.c_str(),
                                 oldPassword.empty() ? nullptr : oldPassword.c_str(),
                                 user.empty() ? nullptr : user.c_str(), &aux);
  if (rc >= 0) return std::nullopt;
  char buf[PWQ_MAX_ERROR_MESSAGE_LEN];
  // aux carries details of the failure from the check into the message.
  const char* why = pwquality_strerror(buf, sizeof buf, rc, aux);
  return "Choose a stronger password: " + clause(why ? why : "it is too easy to guess");
}

}  // namespace harvella::api
