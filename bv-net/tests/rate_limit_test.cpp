#include "bv_net/rate_limit.hpp"

#include <gtest/gtest.h>

using namespace bv_net;
using addr::SocketAddr;
using rate_limit::BucketTable;
using time::Duration;

namespace {

rate_limit::IpKey key(std::uint32_t n) {
  return rate_limit::ip_key(SocketAddr::v4(10, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                           static_cast<std::uint8_t>(n), 1));
}

}  // namespace

TEST(RateLimit, PrefixesAreIpv4Slash24AndIpv6Slash64AndSlash48) {
  using rate_limit::prefix_key;
  EXPECT_EQ(prefix_key(SocketAddr::v4(192, 0, 2, 1, 1)), prefix_key(SocketAddr::v4(192, 0, 2, 254, 9)));
  EXPECT_NE(prefix_key(SocketAddr::v4(192, 0, 2, 1, 1)), prefix_key(SocketAddr::v4(192, 0, 3, 1, 1)));
  // An IPv4 address mapped into IPv6 is the same network as the plain one.
  EXPECT_EQ(prefix_key(SocketAddr::v4(192, 0, 2, 1, 1).to_v6_mapped()), prefix_key(SocketAddr::v4(192, 0, 2, 7, 1)));
  const std::array<std::uint8_t, 16> a{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  std::array<std::uint8_t, 16> b = a;
  b[8] = 0xFF;
  b[15] = 0xFF;
  EXPECT_EQ(prefix_key(SocketAddr::v6(a, 1)), prefix_key(SocketAddr::v6(b, 2)));
  b[7] = 3;
  EXPECT_NE(prefix_key(SocketAddr::v6(a, 1)), prefix_key(SocketAddr::v6(b, 2)));
  // A site is an IPv6 /48 (another /64 of it is the same site); IPv4 keeps its /24.
  using rate_limit::site_key;
  EXPECT_EQ(site_key(SocketAddr::v6(a, 1)), site_key(SocketAddr::v6(b, 2)));
  b[5] = 2;
  EXPECT_NE(site_key(SocketAddr::v6(a, 1)), site_key(SocketAddr::v6(b, 2)));
  EXPECT_EQ(site_key(SocketAddr::v4(192, 0, 2, 1, 1)), prefix_key(SocketAddr::v4(192, 0, 2, 9, 1)));
}

TEST(RateLimit, BucketsRefillAtTheirRate) {
  BucketTable t(16, 10);
  int passed = 0;
  for (int i = 0; i < 41; ++i) passed += t.take(key(1), 40, 40, Duration::from_secs(1)) ? 1 : 0;
  EXPECT_EQ(passed, 40);
  EXPECT_FALSE(t.take(key(1), 40, 40, Duration::from_secs(1)));
  EXPECT_TRUE(t.take(key(1), 40, 40, Duration::from_secs_f64(1.03)));
}

// A full table never refuses a new source: the bucket touched longest ago makes room, while a
// source that keeps sending keeps its (empty) bucket.
TEST(RateLimit, AFullTableEvictsTheIdlestBucket) {
  BucketTable t(4, 10);
  const Duration now = Duration::from_secs(1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.take(key(0), 3, 3, now));
  EXPECT_FALSE(t.take(key(0), 3, 3, now)) << "the flooder's bucket is empty";
  for (std::uint32_t n = 1; n <= 1000; ++n) {
    EXPECT_TRUE(t.take(key(n), 3, 3, now)) << "new source " << n;
    EXPECT_FALSE(t.take(key(0), 3, 3, now)) << "the flooder keeps its empty bucket";
    EXPECT_LE(t.size(), 4u);
  }
}

TEST(RateLimit, ExpiryForgetsIdleBucketsOnly) {
  BucketTable t(100, 10);
  for (std::uint32_t n = 0; n < 10; ++n) (void)t.take(key(n), 1, 1, Duration::from_secs(n));
  t.expire(Duration::from_secs(14));
  EXPECT_EQ(t.size(), 5u) << "buckets last touched at 0..4 s are 10 s idle at 14 s";
  (void)t.take(key(5), 1, 1, Duration::from_secs(15));
  t.expire(Duration::from_secs(16));
  EXPECT_EQ(t.size(), 4u) << "a touched bucket moves to the recent end";
}
