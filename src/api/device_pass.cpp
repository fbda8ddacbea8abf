/*
 * Writes and reads the signed text form of a device pass, id.issued.accounts.signature, with "~"
 * between accounts. At sign-in an old value is decoded, devicePassAfterSignIn derives the next
 * pass from it, and that one is encoded. Ids must consist of isTokenChar characters, which keeps
 * both separators out of them.
 */
#include "api/device_pass.h"

#include <algorithm>

#include "api/auth.h"
#include "api/signing.h"

namespace harvella::api {
namespace {

// Signing and verifying must name the same purpose, so both take it from here.
constexpr std::string_view kPurpose = "device";

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Keeps empty pieces: "a..b" gives three, so a pass without accounts still has four parts. The
// views point into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string body(const DevicePass& p) {
  std::string accounts;
  for (const auto& a : p.accounts) accounts += (accounts.empty() ? "" : "~") + a;
  const auto issued =
      std::chrono::duration_cast<std::chrono::seconds>(p.issued.time_since_epoch()).count();
  return p.id + "." + std::to_string(issued) + "." + accounts;
}

}  // namespace

bool DevicePass::knows(const std::string& accountId) const {
  return !accountId.empty() &&
         std::find(accounts.begin(), accounts.end(), accountId) != accounts.end();
}

std::string encodeDevicePass(const DevicePass& pass, const SigningKey& key) {
  const std::string b = body(pass);
  return b + "." + key.sign(kPurpose, b);
}

std::optional<DevicePass> decodeDevicePass(std::string_view value, const SigningKey& key,
                                           TimePoint now, std::chrono::seconds lifetime) {
  if (value.empty() || value.size() > 1024) return std::nullopt;
  const auto parts = split(value, '.');
  if (parts.size() != 4) return std::nullopt;
  // Everything before the last dot. For "x.100.acc.SIG" that is 13 - 3 - 1 = 9 characters,
  // "x.100.acc", the text that body() produced.
  const auto signedPart = value.substr(0, value.size() - parts[3].size() - 1);
  if (!key.verify(kPurpose, signedPart, parts[3])) return std::nullopt;
  DevicePass p;
  p.id = std::string(parts[0]);
  if (p.id.empty() || !std::all_of(p.id.begin(), p.id.end(), isTokenChar)) return std::nullopt;
  if (parts[1].empty() || parts[1].size() > 12 ||
      !std::all_of(parts[1].begin(), parts[1].end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  p.issued = TimePoint(std::chrono::seconds(std::stoll(std::string(parts[1]))));
  // Up to five minutes ahead is tolerated for clocks that differ slightly; an age of exactly
  // `lifetime` still passes.
  if (p.issued > now + std::chrono::minutes(5) || now - p.issued > lifetime) return std::nullopt;
  if (!parts[2].empty())
    for (auto a : split(parts[2], '~')) {
      if (a.empty() || !std::all_of(a.begin(), a.end(), isTokenChar)) return std::nullopt;
      p.accounts.emplace_back(a);
    }
  return p;
}

DevicePass devicePassAfterSignIn(const std::optional<DevicePass>& old, const std::string& accountId,
                                 TimePoint now) {
  DevicePass p;
  p.id = old ? old->id : randomToken();
  // The encoded form holds whole seconds, so the fraction is dropped here too.
  p.issued = std::chrono::time_point_cast<std::chrono::seconds>(now);
  p.accounts.push_back(accountId);
  // Skipping accountId avoids a duplicate, and the oldest drop off at the cap: f signing in after
  // [b,a,c,d,e] gives [f,b,a,c,d].
  if (old)
    for (const auto& a : old->accounts)
      if (a != accountId && p.accounts.size() < kDevicePassAccounts) p.accounts.push_back(a);
  return p;
}

}  // namespace harvella::api
