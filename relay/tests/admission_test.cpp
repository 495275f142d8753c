// Which connections are let in and which give way, without sockets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "admission.hpp"

namespace sorbel::relay {
namespace {

struct prefix_case {
  const char* address;
  unsigned ipv4_bits;
  const char* prefix;
};

class Prefixes : public ::testing::TestWithParam<prefix_case> {};

TEST_P(Prefixes, AddressesOfOneNetworkShareAPrefix) {
  EXPECT_EQ(address_prefix(std::string_view(GetParam().address), GetParam().ipv4_bits), GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Admission, Prefixes,
    ::testing::Values(prefix_case{"192.0.2.77", 24, "192.0.2.0/24"}, prefix_case{"192.0.2.77", 32, "192.0.2.77/32"},
                      prefix_case{"127.45.3.9", 16, "127.45.0.0/16"},
                      // Every address of one /64 is one network: an attacker may hold all of them.
                      prefix_case{"2001:db8:1:2:aaaa::1", 24, "2001:0db8:0001:0002::/64"},
                      prefix_case{"2001:db8:1:2:ffff:ffff:ffff:ffff", 24, "2001:0db8:0001:0002::/64"},
                      prefix_case{"[2001:db8:1:3::1]", 24, "2001:0db8:0001:0003::/64"},
                      // An IPv4 client on a dual-stack socket counts as IPv4.
                      prefix_case{"::ffff:198.51.100.200", 24, "198.51.100.0/24"},
                      prefix_case{"not an address", 24, ""}, prefix_case{"", 24, ""},
                      prefix_case{"198.51.100.7, 203.0.113.1", 24, ""}));

class fake_connection : public admitted {
public:
  void displace() override { displaced = true; }
  bool displaced = false;
};

struct pool {
  std::vector<std::unique_ptr<fake_connection>> all;
  fake_connection& add() { return *all.emplace_back(std::make_unique<fake_connection>()); }
};

admission_limits small() {
  admission_limits l;
  l.max_connections = 10;
  l.reserved = 4;
  l.max_handshakes = 5;
  l.per_prefix = 3;
  return l;
}

TEST(Admission, EachNetworkIsCappedInAllItsStages) {
  admission a(small());
  pool p;
  auto& first = p.add();
  ASSERT_TRUE(a.enter(first, "a"));
  ASSERT_TRUE(a.open(first));
  a.establish(first);
  auto& second = p.add();
  ASSERT_TRUE(a.enter(second, "a"));
  ASSERT_TRUE(a.enter(p.add(), "a"));
  EXPECT_FALSE(a.enter(p.add(), "a"));
  EXPECT_TRUE(a.enter(p.add(), "b"));
  // A place freed is taken again.
  a.leave(second);
  EXPECT_TRUE(a.enter(p.add(), "a"));
  // A trusted proxy's own connections are not capped until told apart, and then by the network named.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(a.enter(p.add(), "")) << i;
  EXPECT_FALSE(a.move(*p.all.back(), "a"));
  EXPECT_TRUE(a.move(*p.all.back(), "c"));
}

// Idle connections from many networks fill the unreserved places; devices that
// hold data keep theirs, and a newcomer from a small network still gets in.
TEST(Admission, AFloodFillsOnlyTheUnreservedPlacesAndGivesWayToNewNetworks) {
  admission a(small());
  pool p;
  // Two devices in use.
  for (int i = 0; i < 2; ++i) {
    auto& d = p.add();
    ASSERT_TRUE(a.enter(d, "home" + std::to_string(i)));
    ASSERT_TRUE(a.open(d));
    a.establish(d);
  }
  // The flood: three networks, three each, but six unreserved places.
  std::vector<fake_connection*> flood;
  std::size_t opened = 0;
  for (const char* net : {"x", "y", "z"})
    for (int i = 0; i < 3; ++i) {
      auto& c = p.add();
      if (!a.enter(c, net)) continue;
      flood.push_back(&c);
      if (a.open(c)) ++opened;
    }
  EXPECT_LE(a.connections() - a.established(), 6u);
  // A newcomer from a network with nothing open displaces the oldest of the largest.
  auto& newcomer = p.add();
  ASSERT_TRUE(a.enter(newcomer, "fresh"));
  EXPECT_TRUE(a.open(newcomer));
  std::size_t displaced = 0;
  for (auto* c : flood) displaced += c->displaced;
  EXPECT_GE(displaced, 1u);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(p.all[i]->displaced);
  // Once it holds data it takes a reserved place, which no flood takes from it.
  a.establish(newcomer);
  for (int i = 0; i < 20; ++i) {
    auto& c = p.add();
    if (a.enter(c, "w" + std::to_string(i))) a.open(c);
  }
  EXPECT_FALSE(newcomer.displaced);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(p.all[i]->displaced);
  EXPECT_LE(a.connections(), 10u);
}

TEST(Admission, WhenEveryNetworkHoldsAsMuchAsTheNewcomersNobodyIsDisplaced) {
  admission_limits l = small();
  l.max_connections = 4;
  l.reserved = 0;
  admission a(l);
  pool p;
  for (const char* net : {"a", "b", "c", "d"}) {
    auto& c = p.add();
    ASSERT_TRUE(a.enter(c, net));
    ASSERT_TRUE(a.open(c));
  }
  auto& late = p.add();
  ASSERT_TRUE(a.enter(late, "e"));
  EXPECT_FALSE(a.open(late));
  for (std::size_t i = 0; i + 1 < p.all.size(); ++i) EXPECT_FALSE(p.all[i]->displaced);
  // The handshake table gives way the same way.
  admission_limits h = small();
  h.max_handshakes = 3;
  admission b(h);
  pool q;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.enter(q.add(), "slowloris"));
  EXPECT_TRUE(b.enter(q.add(), "device"));
  EXPECT_TRUE(q.all[0]->displaced);
  EXPECT_FALSE(q.all[1]->displaced);
  EXPECT_EQ(b.handshakes(), 3u);
}

}  // namespace
}  // namespace sorbel::relay
