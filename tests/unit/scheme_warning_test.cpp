// The start-up warning about a public address whose scheme disagrees with
// how browsers reach the server.
#include <gmock/gmock.h>

#include "server/app.h"

namespace harvella {
namespace {

TEST(SchemeWarning, NamesADisagreementAndOnlyThat) {
  const struct {
    const char* what;
    std::string baseUrl;
    bool tls;
    std::vector<std::string> trustedProxies;
    const char* warning;  // a part of it; empty: none
  } cases[] = {
      {"plain HTTP throughout", "http://shop.test", false, {}, ""},
      {"HTTPS throughout", "https://shop.test", true, {}, ""},
      {"no address: it follows HTTPS", "", true, {}, ""},
      {"HTTPS behind a named proxy", "https://shop.test", false, {"10.0.0.2"}, ""},
      {"HTTPS of our own, an http address", "http://shop.test", true, {}, "is not https"},
      {"an https address, plain HTTP and no proxy named",
       "https://shop.test",
       false,
       {},
       "--trusted-proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.baseUrl = c.baseUrl;
    s.trustedProxies = c.trustedProxies;
    if (c.tls) s.tlsCert = s.tlsKey = "x.pem";
    if (*c.warning)
      EXPECT_THAT(s.schemeWarning(), ::testing::HasSubstr(c.warning));
    else
      EXPECT_EQ(s.schemeWarning(), "");
  }
}

}  // namespace
}  // namespace harvella
