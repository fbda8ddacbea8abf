// Who may create the first administrator while no account exists: a person
// at the machine itself, or anyone holding the one-time code the server
// printed to its log at start.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace harvella {

// A request made on this machine, straight to this server: the client
// address is loopback, no proxy forwarded it (no Forwarded, X-Forwarded-For
// or X-Real-IP header) and the peer is not one of the trusted proxies. A
// proxy on the same machine makes every request look local; it never counts.
bool isDirectLocalRequest(std::string_view clientAddress, bool forwardedByProxy,
                          const std::vector<std::string>& trustedProxies);

// A new one-time code: 16 letters and digits (no look-alikes) in groups of
// four, about 80 bits.
std::string newFirstRunCode();

// The typed code against the expected one: case and blanks and dashes do
// not matter; compared in constant time. An empty expected code admits none.
bool firstRunCodeMatches(std::string_view typed, std::string_view expected);

}  // namespace harvella
