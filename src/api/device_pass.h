// The device pass: a signed cookie that a browser receives when someone signs
// in on it. It names the device (for the device's own count of failed
// sign-ins) and the accounts that have signed in there, so that a person
// signing in again on their own device is not held back by failures that
// others caused for their address or their shared network.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace harvella::api {

class SigningKey;

struct DevicePass {
  std::string id;  // random
  TimePoint issued{};
  std::vector<std::string> accounts;  // newest first

  bool knows(const std::string& accountId) const;
};

// Accounts one pass remembers (a shop's shared computer serves a few people).
inline constexpr size_t kDevicePassAccounts = 5;

std::string encodeDevicePass(const DevicePass& pass, const SigningKey& key);

// The pass of a cookie value: nullopt when malformed, not signed by `key`,
// or issued more than `lifetime` ago (or in the future).
std::optional<DevicePass> decodeDevicePass(std::string_view value, const SigningKey& key,
                                           TimePoint now, std::chrono::seconds lifetime);

// The pass to hand out after `accountId` signed in: the old pass's device
// and accounts with this one first, or a new device; issued `now`.
DevicePass devicePassAfterSignIn(const std::optional<DevicePass>& old, const std::string& accountId,
                                 TimePoint now);

}  // namespace harvella::api
