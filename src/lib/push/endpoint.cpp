/*
 * Decides whether a push endpoint may be contacted and at which addresses. checkEndpoint drives
 * the rest: parseEndpoint splits the URL, the resolver turns its host into numeric addresses, and
 * classifyAddress sorts those into public, loopback or private. One refused address refuses the
 * whole endpoint. A refusal comes back as an EndpointProblem, which endpointProblemText turns into
 * a message.
 */
#include "lib/push/endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

#include "base/text.h"

namespace harvella::push {
namespace {

using V4 = std::array<uint8_t, 4>;
using V6 = std::array<uint8_t, 16>;

bool inV4(const V4& a, uint8_t b0, uint8_t b1, int prefix) {
  const uint32_t addr =
      (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | a[3];
  const uint32_t net = (uint32_t(b0) << 24) | (uint32_t(b1) << 16);
  // Shifting a 32-bit value by 32 is undefined, so prefix 0 gets its mask separately.
  const uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
  return (addr & mask) == (net & mask);
}

AddressKind classifyV4(const V4& a) {
  if (a[0] == 127) return AddressKind::Loopback;
  // Holds only the first two octets of a network, the others being zero; ranges that need a third
  // octet are compared by hand after the loop.
  struct Net {
    uint8_t b0, b1;
    int prefix;
  };
  static constexpr Net kNotPublic[] = {
      {0, 0, 8},       // "this" network
      {10, 0, 8},      // private
      {100, 64, 10},   // shared address space (carrier NAT; some cloud metadata)
      {169, 254, 16},  // link-local, cloud metadata
      {172, 16, 12},   // private
      {192, 0, 24},    // IETF protocol assignments (192.0.0.0/24)
      {192, 168, 16},  // private
      {198, 18, 15},   // benchmarking
      {224, 0, 4},     // multicast
      {240, 0, 4},     // reserved, broadcast
  };
  for (const auto& n : kNotPublic)
    if (inV4(a, n.b0, n.b1, n.prefix)) return AddressKind::Private;
  // Documentation ranges and the old 6to4 relay anycast.
  const bool doc =
      (a[0] == 192 && a[1] == 0 && a[2] == 2) || (a[0] == 198 && a[1] == 51 && a[2] == 100) ||
      (a[0] == 203 && a[1] == 0 && a[2] == 113) || (a[0] == 192 && a[1] == 88 && a[2] == 99);
  return doc ? AddressKind::Private : AddressKind::Public;
}

AddressKind classifyV6(const V6& a) {
  auto zeros = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (a[i] != 0) return false;
    return true;
  };
  auto v4At = [&](int offset) {
    return V4{a[offset], a[offset + 1], a[offset + 2], a[offset + 3]};
  };
  if (zeros(0, 15) && a[15] == 1) return AddressKind::Loopback;  // ::1
  if (zeros(0, 10) && a[10] == 0xff && a[11] == 0xff)            // ::ffff:a.b.c.d
    return classifyV4(v4At(12));
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && zeros(4, 12))  // 64:ff9b::/96
    return classifyV4(v4At(12));
  if (a[0] == 0x20 && a[1] == 0x02) return classifyV4(v4At(2));  // 2002::/16 (6to4)
  // Global unicast is 2000::/3; within it, documentation and Teredo are not ours to call.
  if ((a[0] & 0xe0) != 0x20) return AddressKind::Private;
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return AddressKind::Private;
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x00 && a[3] == 0x00) return AddressKind::Private;
  return AddressKind::Public;
}

// A DNS name has at most 253 characters in text form. Names in other scripts have to arrive in
// their ASCII form.
bool hostCharsOk(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  return true;
}

}  // namespace

AddressKind classifyAddress(std::string_view ip) {
  const std::string text(ip);
  V4 v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return classifyV4(v4);
  V6 v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return classifyV6(v6);
  // Text that neither family can read counts as private, so checkEndpoint refuses it.
  return AddressKind::Private;
}

std::optional<Endpoint> parseEndpoint(std::string_view url) {
  if (url.empty() || url.size() > 2048) return std::nullopt;
  // URL parsers differ on these characters, some reading a backslash as a slash, so another parser
  // could see a different host in the same text.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  if (url.find('#') != std::string_view::npos) return std::nullopt;
  Endpoint e;
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  e.scheme = asciiLower(url.substr(0, colon));
  if (e.scheme != "https" && e.scheme != "http") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  // Without a path or query, end is npos and substr takes all of the rest.
  const size_t end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view hostPart = authority;
  std::string_view portPart;
  // An IPv6 literal has colons of its own, so brackets are needed to tell the port apart. They are
  // dropped for the resolver and put back in the origin.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostPart = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portPart = after.substr(1);
    }
    in6_addr probe{};
    if (inet_pton(AF_INET6, std::string(hostPart).c_str(), &probe) != 1) return std::nullopt;
  } else {
    // An IPv6 literal without brackets keeps a colon in hostPart and so fails hostCharsOk, as does
    // an empty host.
    const size_t c = authority.rfind(':');
    if (c != std::string_view::npos) {
      hostPart = authority.substr(0, c);
      portPart = authority.substr(c + 1);
    }
    if (!hostCharsOk(hostPart)) return std::nullopt;
  }
  e.host = asciiLower(hostPart);
  e.port = e.scheme == "https" ? 443 : 80;
  const int defaultPort = e.port;
  if (!portPart.empty()) {
    if (portPart.size() > 5) return std::nullopt;
    int p = 0;
    for (char ch : portPart) {
      if (ch < '0' || ch > '9') return std::nullopt;
      p = p * 10 + (ch - '0');
    }
    if (p < 1 || p > 65535) return std::nullopt;
    e.port = p;
  }
  const std::string hostInUrl = e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host;
  e.origin =
      e.scheme + "://" + hostInUrl + (e.port == defaultPort ? "" : ":" + std::to_string(e.port));
  return e;
}

std::vector<std::string> resolveHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing an address once for each type; the
  // search below drops repeats that remain.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* addr =
        p->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr);
    if ((p->ai_family == AF_INET || p->ai_family == AF_INET6) &&
        inet_ntop(p->ai_family, addr, buf, sizeof buf)) {
      std::string text(buf);
      if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
  }
  freeaddrinfo(res);
  return out;
}

// Stops at the first problem. The endpoint and addresses may already be filled when problem is
// set, so callers must look at ok() before using them.
CheckedEndpoint checkEndpoint(std::string_view url, const EndpointPolicy& policy,
                              const Resolver& resolve) {
  CheckedEndpoint out;
  auto parsed = parseEndpoint(url);
  if (!parsed) {
    out.problem = EndpointProblem::Malformed;
    return out;
  }
  out.endpoint = *parsed;
  // With allowLoopback an http URL goes on, to be judged again once its addresses are known.
  if (out.endpoint.scheme != "https" && !policy.allowLoopback) {
    out.problem = EndpointProblem::NotHttps;
    return out;
  }
  out.addresses = resolve(out.endpoint.host);
  if (out.addresses.empty()) {
    out.problem = EndpointProblem::Unresolvable;
    return out;
  }
  bool anyLoopback = false;
  for (const auto& a : out.addresses) {
    const AddressKind k = classifyAddress(a);
    // Without allowLoopback a loopback address falls to the next test and is refused as not
    // public.
    if (k == AddressKind::Loopback && policy.allowLoopback) {
      anyLoopback = true;
      continue;
    }
    if (k != AddressKind::Public) {
      out.problem = EndpointProblem::NotPublic;
      return out;
    }
  }
  // Plain http is for the loopback test service only, never across a network.
  if (out.endpoint.scheme != "https" && !anyLoopback) out.problem = EndpointProblem::NotHttps;
  return out;
}

std::string endpointProblemText(EndpointProblem problem) {
  switch (problem) {
    case EndpointProblem::None:
      return "";
    case EndpointProblem::Malformed:
      return "The push endpoint is not a valid address.";
    case EndpointProblem::NotHttps:
      return "The push endpoint must be an https address.";
    case EndpointProblem::Unresolvable:
      return "The push endpoint's host could not be found.";
    case EndpointProblem::NotPublic:
      return "The push endpoint must be a public address.";
  }
  return "";
}

}  // namespace harvella::push
