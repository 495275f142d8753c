#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "index.hpp"
#include "test_support.hpp"

namespace sorbel::relay {
namespace {

using test::make_timestamp;

fingerprint_bytes xor_of(const std::vector<timestamp_bytes>& sorted, std::size_t begin, std::size_t end) {
  fingerprint_bytes acc{};
  for (std::size_t i = begin; i < end; ++i) xor_into(acc, timestamp_fingerprint(sorted[i]));
  return acc;
}

// Against a plain sorted array, through loads, random inserts and chunk splits.
TEST(TimestampIndex, AgreesWithASortedArray) {
  std::mt19937_64 rng(42);
  for (const std::size_t loaded : {0u, 1u, 700u, 3000u}) {
    SCOPED_TRACE(loaded);
    std::set<timestamp_bytes> reference;
    while (reference.size() < loaded) reference.insert(make_timestamp(rng() % 100000, static_cast<std::uint16_t>(rng() % 3)));
    timestamp_index index;
    index.load({reference.begin(), reference.end()});
    for (int i = 0; i < 2500; ++i) {
      const auto t = make_timestamp(rng() % 100000, static_cast<std::uint16_t>(rng() % 3));
      EXPECT_EQ(index.insert(t), reference.insert(t).second);
    }
    const std::vector<timestamp_bytes> sorted(reference.begin(), reference.end());
    ASSERT_EQ(index.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); i += 37) {
      EXPECT_EQ(index.at(i), sorted[i]);
      EXPECT_EQ(index.lower_bound(sorted[i]), i);
    }
    EXPECT_EQ(index.lower_bound(make_timestamp(200000)), sorted.size());
    for (int i = 0; i < 300; ++i) {
      std::size_t a = rng() % (sorted.size() + 1), b = rng() % (sorted.size() + 1);
      if (a > b) std::swap(a, b);
      EXPECT_EQ(index.fingerprint(a, b), xor_of(sorted, a, b));
    }
    std::vector<timestamp_bytes> seen;
    const std::size_t from = sorted.size() / 3;
    index.iterate(from, sorted.size(), [&](const timestamp_bytes& t, std::size_t position) {
      EXPECT_EQ(position, from + seen.size());
      seen.push_back(t);
      return true;
    });
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), sorted.begin() + static_cast<std::ptrdiff_t>(from)));
  }
}

TEST(TimestampIndex, EmptyIndex) {
  timestamp_index index;
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.fingerprint(0, 0), fingerprint_bytes{});
  EXPECT_EQ(index.lower_bound(make_timestamp(1)), 0u);
  EXPECT_THROW(index.fingerprint(1, 0), std::logic_error);
}

}  // namespace
}  // namespace sorbel::relay
