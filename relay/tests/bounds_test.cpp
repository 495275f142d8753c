// What a hostile or merely unlucky message can make the relay do: the range part
// of a Request is measured before it is read, and a reply never passes the whole
// message's size or its range budget, whatever the Request asked.
#include <gtest/gtest.h>

#include <random>

#include "codec.hpp"
#include "index.hpp"
#include "responder.hpp"
#include "test_support.hpp"

namespace sorbel::relay {
namespace {

using namespace test;

const owner_id owner = array_from_hex<16>("a4617d91226fcbe89e699167fcc79cb1");

bytes request_with(const std::vector<range>& ranges, std::vector<change> changes = {}) {
  message m;
  m.owner = owner;
  m.flag = subscription_flag::subscribe;
  m.ranges = ranges;
  m.changes = std::move(changes);
  return encode_message(m);
}

range listing(std::size_t count, upper_bound bound = {}) {
  range r;
  r.type = range_type::timestamps;
  r.bound = bound;
  // One byte each: consecutive millis from one device at counter 0.
  for (std::size_t i = 0; i < count; ++i) r.timestamps.push_back(make_timestamp(i + 1));
  return r;
}

TEST(RequestBounds, AMillionOneByteTimestampsAreRefusedBeforeTheyAreRead) {
  const bytes data = request_with({listing(1'000'000)});
  ASSERT_GT(data.size(), 1'000'000u - 1000);
  message read;
  const auto check = check_request(data, {default_ranges_max_size, default_max_range_timestamps}, &read);
  EXPECT_EQ(check.result, request_check::verdict::malformed);
  EXPECT_NE(check.cause.find("range part"), std::string::npos) << check.cause;
  EXPECT_TRUE(read.ranges.empty());
}

struct bound_case {
  const char* name;
  std::size_t listed;
  request_bounds bounds;
  request_check::verdict expected;
};

class RequestBoundsTable : public ::testing::TestWithParam<bound_case> {};

TEST_P(RequestBoundsTable, RefusesPastEitherBound) {
  const auto& c = GetParam();
  const bytes data = request_with({listing(c.listed)});
  message read;
  EXPECT_EQ(check_request(data, c.bounds, &read).result, c.expected);
  if (c.expected == request_check::verdict::valid) {
    ASSERT_EQ(read.ranges.size(), 1u);
    EXPECT_EQ(read.ranges[0].timestamps.size(), c.listed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestBoundsTable,
    ::testing::Values(bound_case{"within_both", 20'000, {30'000, 32'768}, request_check::verdict::valid},
                      bound_case{"past_the_bytes", 40'000, {30'000, 1'000'000}, request_check::verdict::malformed},
                      bound_case{"past_the_count", 1'000, {30'000, 999}, request_check::verdict::malformed},
                      bound_case{"at_the_count", 1'000, {30'000, 1'000}, request_check::verdict::valid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestBounds, ACountBeyondTheDataFailsWithoutReadingOn) {
  // One Timestamps range that declares 2^40 entries and holds none.
  bytes data = request_with({});
  const std::size_t before = data.size();
  data.push_back(1);  // one range, the infinite one
  data.push_back(2);  // Timestamps
  append_varint(data, std::uint64_t{1} << 40);
  ASSERT_GT(data.size(), before);
  EXPECT_EQ(check_request(data).result, request_check::verdict::malformed);
  EXPECT_TRUE(std::holds_alternative<decode_error>(decode_message(data)));
}

// The range part of an encoded message: what it has beyond its changes.
std::size_t range_part(const bytes& data) {
  auto decoded = decode_message(data);
  EXPECT_TRUE(std::holds_alternative<decoded_message>(decoded));
  if (!std::holds_alternative<decoded_message>(decoded)) return 0;
  message m = std::get<decoded_message>(decoded).value;
  m.ranges.clear();
  return data.size() - encode_message(m).size();
}

// A random Request of every kind of range over a random own set with large
// changes: the reply is built without a fault and keeps both limits.
TEST(ReplyLimits, EveryGeneratedRequestIsAnsweredWithinBothLimits) {
  std::mt19937_64 random(56);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t own_count = std::uniform_int_distribution<std::size_t>(0, 2500)(random);
    const std::size_t change_size = std::uniform_int_distribution<std::size_t>(10, 40'000)(random);
    std::vector<timestamp_bytes> stamps;
    for (std::size_t i = 0; i < own_count; ++i)
      stamps.push_back(make_timestamp(1000 + 3 * i, static_cast<std::uint16_t>(i % 3), static_cast<std::uint8_t>(1 + i % 5)));
    timestamp_index index;
    index.load(stamps);
    const bytes stored = framed_change(change_size);

    // Bounds spread over and past the own set, ascending; each range a random kind.
    const std::size_t range_count = std::uniform_int_distribution<std::size_t>(1, 2000)(random);
    std::vector<std::uint64_t> cuts;
    for (std::size_t i = 0; i + 1 < range_count; ++i)
      cuts.push_back(std::uniform_int_distribution<std::uint64_t>(1, 1000 + 3 * own_count + 10)(random));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<range> ranges;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      range r;
      if (i < cuts.size()) r.bound = make_timestamp(cuts[i], 0, 9);
      const std::uint64_t high = i < cuts.size() ? cuts[i] : low + 50;
      switch (random() % 3) {
        case 0: r.type = range_type::skip; break;
        case 1:
          r.type = range_type::fingerprint;
          for (auto& b : r.fingerprint) b = static_cast<std::uint8_t>(random());
          break;
        default:
          r.type = range_type::timestamps;
          // Timestamps the relay lacks (node 8), so the list must be answered.
          for (std::uint64_t m = low; m < high && r.timestamps.size() < 40; m += 1 + random() % 4)
            r.timestamps.push_back(make_timestamp(m, 0, 8));
      }
      ranges.push_back(std::move(r));
      low = high;
    }
    const bytes data = request_with(ranges);
    message read;
    if (check_request(data, {default_ranges_max_size * 4, 1'000'000}, &read).result != request_check::verdict::valid)
      continue;

    message_builder builder(owner, {});
    respond_outcome outcome = respond_outcome::nothing;
    ASSERT_NO_THROW(outcome = respond_to_ranges(
                        index, [&](const timestamp_bytes&) { return std::optional<bytes>(stored); }, read.ranges, builder));
    if (outcome != respond_outcome::added) continue;
    bytes reply;
    ASSERT_NO_THROW(reply = builder.unwrap());
    EXPECT_LE(reply.size(), default_total_max_size);
    EXPECT_LE(range_part(reply), default_ranges_max_size);
  }
}

// The Request that used to push a later split past the whole message: its first
// range lists a span in which the relay holds large changes the device lacks, its
// later ranges differ. For some number of changes the first span fills the
// message to within a split's size without being cut.
TEST(ReplyLimits, SplitsAfterAFullMessageCloseWithAFingerprintInstead) {
  const bytes stored = framed_change(1'380);
  for (std::uint64_t filled = 700; filled < 712; ++filled) {
    SCOPED_TRACE("changes in the first span: " + std::to_string(filled));
    std::vector<timestamp_bytes> stamps;
    for (std::uint64_t i = 0; i < filled + 2000; ++i) stamps.push_back(make_timestamp(1000 + i));
    timestamp_index index;
    index.load(stamps);
    std::vector<range> ranges;
    ranges.push_back(listing(1, make_timestamp(1000 + filled)));  // millis 1, which the relay lacks
    for (std::uint64_t b = 1000 + filled + 100; b < 1000 + filled + 2000; b += 100) {
      range r;
      r.type = range_type::fingerprint;
      r.bound = make_timestamp(b);
      ranges.push_back(r);
    }
    ranges.push_back(range{range_type::fingerprint, {}, {}, {}});
    message_builder builder(owner, {});
    ASSERT_NO_THROW(respond_to_ranges(
        index, [&](const timestamp_bytes&) { return std::optional<bytes>(stored); }, ranges, builder));
    const bytes reply = builder.unwrap();
    EXPECT_LE(reply.size(), default_total_max_size);
    const auto decoded = std::get<decoded_message>(decode_message(reply)).value;
    ASSERT_FALSE(decoded.ranges.empty());
    // The reply still covers the whole set: its last range reaches to the end.
    EXPECT_FALSE(decoded.ranges.back().bound.has_value());
  }
}

// 49,001 lists over spans the relay holds nothing in once gave a range part of 147 kB.
TEST(ReplyLimits, ListsOverEmptySpansKeepTheRangeBudget) {
  timestamp_index index;
  index.load({make_timestamp(5'000'000)});
  std::vector<range> ranges;
  for (std::uint64_t i = 0; i < 49'000; ++i) {
    range r;
    r.type = range_type::timestamps;
    r.bound = make_timestamp(2 * i + 2);
    r.timestamps.push_back(make_timestamp(2 * i + 1));
    ranges.push_back(std::move(r));
  }
  ranges.push_back(range{range_type::skip, {}, {}, {}});
  message_builder builder(owner, {});
  ASSERT_EQ(respond_to_ranges(
                index, [&](const timestamp_bytes&) { return std::optional<bytes>(framed_change(10)); }, ranges, builder),
            respond_outcome::added);
  const bytes reply = builder.unwrap();
  EXPECT_LE(range_part(reply), default_ranges_max_size);
  EXPECT_GT(range_part(reply), default_ranges_max_size / 2);
}

}  // namespace
}  // namespace sorbel::relay
