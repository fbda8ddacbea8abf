// Push endpoints are addresses the server will POST to on a browser's word:
// https only, public addresses only, checked through the resolver.
#include <gtest/gtest.h>

#include <map>

#include "lib/push/endpoint.h"

namespace harvella::push {
namespace {

// Follows a posted URL through the layers that decide whether the server may connect: classifying
// one IP text, parsing a URL into its origin, and checking the resolved addresses under a policy.
// Each layer has a table whose rows are named by SCOPED_TRACE on failure. The last test passes in
// its own resolver, so its table needs no DNS. In the first table Private also covers reserved
// ranges, multicast and text that is no address, so whatever isn't recognised as public lands on
// the refused side.
TEST(PushEndpoint, OnlyPublicUnicastAddressesArePublic) {
  struct Case {
    const char* ip;
    AddressKind kind;
  };
  const Case cases[] = {
      {"8.8.8.8", AddressKind::Public},
      {"142.250.74.10", AddressKind::Public},
      {"127.0.0.1", AddressKind::Loopback},
      {"127.8.9.10", AddressKind::Loopback},
      {"0.0.0.0", AddressKind::Private},
      {"10.20.30.40", AddressKind::Private},
      {"172.16.0.1", AddressKind::Private},
      {"172.31.255.255", AddressKind::Private},
      {"172.32.0.1", AddressKind::Public},
      {"192.168.1.1", AddressKind::Private},
      {"169.254.169.254", AddressKind::Private},  // cloud metadata
      {"100.64.0.1", AddressKind::Private},
      {"100.100.100.200", AddressKind::Private},  // metadata in the shared range
      {"100.128.0.1", AddressKind::Public},
      {"192.0.0.1", AddressKind::Private},
      {"192.0.2.10", AddressKind::Private},
      {"198.18.0.1", AddressKind::Private},
      {"224.0.0.1", AddressKind::Private},
      {"255.255.255.255", AddressKind::Private},
      {"::1", AddressKind::Loopback},
      {"::", AddressKind::Private},
      {"fe80::1", AddressKind::Private},
      {"fd00:ec2::254", AddressKind::Private},  // cloud metadata over IPv6
      {"ff02::1", AddressKind::Private},
      {"::ffff:127.0.0.1", AddressKind::Loopback},
      {"::ffff:10.0.0.1", AddressKind::Private},
      {"::ffff:8.8.8.8", AddressKind::Public},
      {"64:ff9b::a9fe:a9fe", AddressKind::Private},  // NAT64 of 169.254.169.254
      {"2002:c0a8:0101::1", AddressKind::Private},   // 6to4 of 192.168.1.1
      {"2001:db8::1", AddressKind::Private},
      {"2a00:1450:4001:82b::200a", AddressKind::Public},
      {"push.example.net", AddressKind::Private},  // a name is no address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    EXPECT_EQ(classifyAddress(c.ip), c.kind);
  }
}

TEST(PushEndpoint, ParsesOnlyPlainHttpAddresses) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://fcm.googleapis.com/fcm/send/abc:def", "https://fcm.googleapis.com"},
      {"HTTPS://Updates.Push.Example.NET/wpush/v2/x?y=1", "https://updates.push.example.net"},
      {"https://push.example.net:443/x", "https://push.example.net"},
      {"https://push.example.net:8443/x", "https://push.example.net:8443"},
      {"http://127.0.0.1:9000/p/1", "http://127.0.0.1:9000"},
      {"https://[2a00:1450::1]/x", "https://[2a00:1450::1]"},
      {"https://push.example.net", "https://push.example.net"},
      {"https://user:pw@push.example.net/x", nullptr},
      {"https://push.example.net@10.0.0.1/x", nullptr},
      {"https://push.example.net/x#frag", nullptr},
      {"https://push.example.net/a b", nullptr},
      {"https://push.example.net\\@evil/x", nullptr},
      {"ftp://push.example.net/x", nullptr},
      {"//push.example.net/x", nullptr},
      {"https:///x", nullptr},
      {"https://push.example.net:0/x", nullptr},
      {"https://push.example.net:70000/x", nullptr},
      {"https://[::1/x", nullptr},
      {"https://exa%6dple.net/x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto e = parseEndpoint(c.url);
    if (!c.origin) {
      EXPECT_FALSE(e);
      continue;
    }
    // ASSERT ends the test here, so the next line never reads an endpoint that isn't there.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->origin, c.origin);
  }
  // 25 + 2100 = 2125 characters; nothing but the length is wrong with this URL.
  EXPECT_FALSE(parseEndpoint("https://push.example.net/" + std::string(2100, 'a')));
}

TEST(PushEndpoint, EveryResolvedAddressMustBeAllowed) {
  // The rebind host lists its public address first, so a check that looked only at the first
  // answer would let it through.
  const std::map<std::string, std::vector<std::string>> dns = {
      {"push.example.net", {"142.250.74.10", "2a00:1450:4001:82b::200a"}},
      {"rebind.example.net", {"142.250.74.10", "10.0.0.5"}},
      {"metadata.example.net", {"169.254.169.254"}},
      {"localhost", {"127.0.0.1", "::1"}},
  };
  const Resolver resolve = [&](const std::string& host) {
    auto it = dns.find(host);
    return it == dns.end() ? std::vector<std::string>{} : it->second;
  };
  const EndpointPolicy strict;
  EndpointPolicy tests;
  tests.allowLoopback = true;
  struct Case {
    const char* url;
    // Holds a reference, so both policies must be declared before the table and outlive it.
    const EndpointPolicy& policy;
    EndpointProblem problem;
  };
  // The same http localhost URL is NotHttps under the strict policy and accepted under the other,
  // while http to a public host stays NotHttps under both: the switch waives https for loopback
  // alone.
  const Case cases[] = {
      {"https://push.example.net/x", strict, EndpointProblem::None},
      {"http://push.example.net/x", strict, EndpointProblem::NotHttps},
      {"https://rebind.example.net/x", strict, EndpointProblem::NotPublic},
      {"https://metadata.example.net/x", strict, EndpointProblem::NotPublic},
      {"https://nowhere.example.net/x", strict, EndpointProblem::Unresolvable},
      {"https://localhost/x", strict, EndpointProblem::NotPublic},
      {"http://localhost:9000/x", strict, EndpointProblem::NotHttps},
      {"not a url", strict, EndpointProblem::Malformed},
      // The tests' switch lets a loopback service in, over http too, and nothing else.
      {"http://localhost:9000/x", tests, EndpointProblem::None},
      {"https://localhost/x", tests, EndpointProblem::None},
      {"http://push.example.net/x", tests, EndpointProblem::NotHttps},
      {"https://metadata.example.net/x", tests, EndpointProblem::NotPublic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const CheckedEndpoint checked = checkEndpoint(c.url, c.policy, resolve);
    EXPECT_EQ(checked.problem, c.problem);
    if (checked.ok()) {
      // An accepted endpoint must hand over its addresses, because the sender connects to a
      // checked address instead of trusting a second lookup.
      EXPECT_FALSE(checked.addresses.empty());
    } else {
      EXPECT_FALSE(endpointProblemText(checked.problem).empty());
    }
  }
  // IP literals are checked the same way through the real resolver.
  EXPECT_EQ(checkEndpoint("https://10.0.0.1/x", strict).problem, EndpointProblem::NotPublic);
  EXPECT_EQ(checkEndpoint("https://[::1]/x", strict).problem, EndpointProblem::NotPublic);
  // 127 × 2^24 + 1 = 2130706433. A check that looked for dotted text in the URL would miss this
  // spelling.
  EXPECT_EQ(checkEndpoint("https://2130706433/x", strict).problem, EndpointProblem::NotPublic)
      << "127.0.0.1 written as a number";
}

}  // namespace
}  // namespace harvella::push
