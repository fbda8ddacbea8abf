// Push endpoints are addresses a browser hands us and the server will POST
// to, so they are checked like any outgoing request on someone else's
// behalf: https only, and the host must resolve to public addresses (no
// loopback, private, link-local, shared, documentation, multicast or
// metadata addresses). The check runs when a subscription is saved and again
// before every delivery; the delivery then connects to the address that was
// checked, so a name that resolves differently the second time cannot
// redirect it.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::push {

struct Endpoint {
  std::string scheme;  // "https" ("http" only for the tests' loopback service)
  std::string host;    // lower case, IPv6 without brackets
  int port = 443;
  std::string origin;  // scheme://host[:port], the VAPID audience
};

// An absolute http(s) address with a host, no user part, no fragment, no
// white space, at most 2048 characters; nullopt otherwise.
std::optional<Endpoint> parseEndpoint(std::string_view url);

enum class AddressKind { Public, Loopback, Private };
// The kind of a numeric IPv4 or IPv6 address (IPv4-mapped, NAT64 and 6to4
// addresses are judged by the IPv4 address inside). Private covers every
// address that is not public unicast, and text that is no address.
AddressKind classifyAddress(std::string_view ip);

struct EndpointPolicy {
  // Tests only: accept http and loopback addresses (a fake push service on
  // this machine). Off unless the server is started for tests.
  bool allowLoopback = false;
};

enum class EndpointProblem { None, Malformed, NotHttps, Unresolvable, NotPublic };

struct CheckedEndpoint {
  Endpoint endpoint;
  std::vector<std::string> addresses;  // all allowed; the first is the one to use
  EndpointProblem problem = EndpointProblem::None;
  bool ok() const { return problem == EndpointProblem::None; }
};

// Numeric addresses of a host name; empty when it does not resolve.
using Resolver = std::function<std::vector<std::string>(const std::string& host)>;
std::vector<std::string> resolveHost(const std::string& host);

// Parses the address and resolves its host; every address must be allowed.
CheckedEndpoint checkEndpoint(std::string_view url, const EndpointPolicy& policy,
                              const Resolver& resolve = resolveHost);

// The message for a refused endpoint.
std::string endpointProblemText(EndpointProblem problem);

}  // namespace harvella::push
