/*
 * Guards creation of the first administrator with a check that the caller sits at this machine, or
 * with a one-time code drawn from an alphabet without look-alikes and compared after both sides
 * are normalised.
 */
#include "lib/auth/first_run.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "lib/push/endpoint.h"

namespace harvella {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 signs

std::string canonical(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}
}  // namespace

bool isDirectLocalRequest(std::string_view clientAddress, bool forwardedByProxy,
                          const std::vector<std::string>& trustedProxies) {
  if (forwardedByProxy) return false;
  // A loopback peer listed as a trusted proxy is refused here, before the address check below
  // could accept it.
  if (std::find(trustedProxies.begin(), trustedProxies.end(), clientAddress) !=
      trustedProxies.end())
    return false;
  return push::classifyAddress(clientAddress) == push::AddressKind::Loopback;
}

std::string newFirstRunCode() {
  std::string code;
  for (int i = 0; i < 16; ++i) {
    if (i > 0 && i % 4 == 0) code += '-';
    code += kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  }
  return code;
}

bool firstRunCodeMatches(std::string_view typed, std::string_view expected) {
  const std::string a = canonical(typed), b = canonical(expected);
  // The sizes must agree first because sodium_memcmp reads a.size() bytes from both strings.
  if (b.empty() || a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace harvella
