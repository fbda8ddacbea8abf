#include "server/http_codec.h"

#include <gtest/gtest.h>

namespace harvella::http::codec {
namespace {

// Weights outside 0 to 1 (as a damaged or hostile header sends them) count as
// the nearest valid one, so both choices agree on what the client accepts.
TEST(HttpCodec, WeightsOutOfRangeCountAsTheNearestValidOne) {
  struct Case {
    const char* header;
    Encoding preferred, fast;
  };
  const Case cases[] = {
      {"br, gzip;q=nan", Encoding::Brotli, Encoding::Brotli},
      {"br;q=nan, gzip", Encoding::Gzip, Encoding::Gzip},
      {"br;q=-1, gzip;q=-0.5", Encoding::Identity, Encoding::Identity},
      {"br;q=1e999, gzip;q=0.5", Encoding::Brotli, Encoding::Gzip},
      {"br;q=0.5, gzip;q=inf", Encoding::Gzip, Encoding::Gzip},
      {"br;q=5, gzip;q=7", Encoding::Brotli, Encoding::Gzip},  // both 1: brotli wins a tie
      {"*;q=nan", Encoding::Identity, Encoding::Identity},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferredEncoding(c.header), c.preferred) << c.header;
    EXPECT_EQ(fastEncoding(c.header), c.fast) << c.header;
  }
}

}  // namespace
}  // namespace harvella::http::codec
