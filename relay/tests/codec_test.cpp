/*
 * Checks the relay's codec, message builder, range responder and fingerprints against shared JSON
 * test vectors from vectors(). Each test walks one named array of vectors and turns its hex fields
 * into the relay's types with the test helpers. It then runs the code under test and compares the
 * hex output or the decoded value with the vector's expected field. message_from and bound_from
 * rebuild a whole message from a vector's input object, and SCOPED_TRACE tags any failure with the
 * vector's name.
 */
#include <gtest/gtest.h>

#include "codec.hpp"
#include "index.hpp"
#include "responder.hpp"
#include "test_support.hpp"

namespace sorbel::relay {
namespace {

using nlohmann::json;
using namespace test;

// A null upperBound gives a default-constructed bound; any other value must be a hex string of 16
// bytes.
upper_bound bound_from(const json& j) {
  return j.is_null() ? upper_bound{} : upper_bound{array_from_hex<16>(j.get<std::string>())};
}

// The optional fields fall back to defaults: a missing or null writeKey leaves key unset,
// subscriptionFlag and errorCode default to 0, and a missing ranges array adds no ranges.
message message_from(const json& j) {
  message m;
  m.type = static_cast<message_type>(j["type"].get<int>());
  m.owner = array_from_hex<16>(j["ownerId"]);
  if (j.contains("writeKey") && !j["writeKey"].is_null()) m.key = array_from_hex<16>(j["writeKey"]);
  m.flag = static_cast<subscription_flag>(j.value("subscriptionFlag", 0));
  m.code = static_cast<error_code>(j.value("errorCode", 0));
  for (const auto& c : j["messages"]) m.changes.push_back({array_from_hex<16>(c["timestamp"]), from_hex(c["change"])});
  for (const auto& r : j.value("ranges", json::array())) {
    range item;
    item.type = static_cast<range_type>(r["type"].get<int>());
    item.bound = bound_from(r["upperBound"]);
    // Only a fingerprint range reads a 12-byte fingerprint, and only a timestamps range reads a
    // timestamp list; any other range type keeps just its type and bound.
    if (item.type == range_type::fingerprint) item.fingerprint = array_from_hex<12>(r["fingerprint"]);
    if (item.type == range_type::timestamps)
      for (const auto& t : r["timestamps"]) item.timestamps.push_back(array_from_hex<16>(t));
    m.ranges.push_back(std::move(item));
  }
  return m;
}

TEST(Varint, ReadsEveryVector) {
  for (const auto& v : vectors()["varint"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const auto read = decode_varint(from_hex(v["input"]["bytes"]));
    const auto& expected = v["expected"];
    // A vector with a non-null error expects decoding to fail with exactly that cause text, and it
    // has no value or length to check.
    if (!expected["error"].is_null()) {
      ASSERT_TRUE(std::holds_alternative<decode_error>(read));
      EXPECT_EQ(std::get<decode_error>(read).cause, expected["error"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<varint_read>(read));
    EXPECT_EQ(std::get<varint_read>(read).value, expected["value"].get<std::uint64_t>());
    EXPECT_EQ(std::get<varint_read>(read).length, expected["length"].get<std::size_t>());
    // Only vectors marked canonical are re-encoded, because re-encoding their value must reproduce
    // the input bytes exactly.
    if (expected["canonical"].get<bool>()) {
      bytes out;
      append_varint(out, expected["value"].get<std::uint64_t>());
      EXPECT_EQ(to_hex(out), v["input"]["bytes"].get<std::string>());
    }
  }
}

TEST(TimestampsBlock, WritesEveryVector) {
  for (const auto& v : vectors()["timestampsBlock"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    timestamps_block block;
    for (const auto& t : v["input"]["timestamps"]) {
      // The vector's node id is copied into the stamp starting at byte 8.
      timestamp_bytes b = make_timestamp(t["millis"].get<std::uint64_t>(), t["counter"].get<std::uint16_t>());
      const auto node = from_hex(t["nodeId"]);
      std::copy(node.begin(), node.end(), b.begin() + 8);
      block.add(b);
    }
    if (v["input"]["infinite"].get<bool>()) block.add_infinite();
    bytes out;
    block.append_to(out);
    EXPECT_EQ(to_hex(out), v["expected"].get<std::string>());
    // length() must predict the appended size exactly, including the infinite entry when one was
    // added.
    EXPECT_EQ(block.length(), out.size());
  }
}

TEST(Messages, EncodeAndDecodeEveryVector) {
  // Hand-written and random vectors share one format and are checked the same way.
  for (const char* kind : {"message", "randomMessage"}) {
    for (const auto& v : vectors()[kind]) {
      SCOPED_TRACE(v["name"].get<std::string>());
      const message m = message_from(v["input"]);
      EXPECT_EQ(to_hex(encode_message(m)), v["expected"].get<std::string>());
      // Decoding the expected bytes must give back a message equal to the one built from the
      // input, so encoding and decoding round-trip.
      const auto decoded = decode_message(from_hex(v["expected"]));
      ASSERT_TRUE(std::holds_alternative<decoded_message>(decoded));
      EXPECT_EQ(std::get<decoded_message>(decoded).value, m);
      // Every well-formed Request among them passes the relay's check.
      if (m.type == message_type::request) {
        EXPECT_EQ(check_request(from_hex(v["expected"])).result, request_check::verdict::valid);
      }
    }
  }
}

TEST(Messages, MalformedVectorsFailBothReaders) {
  for (const auto& v : vectors()["malformedMessage"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const auto data = from_hex(v["input"]["bytes"]);
    const auto decoded = decode_message(data);
    const auto& cause = v["expected"]["decodeError"];
    // A null decodeError means the bytes still decode as a message, yet the relay's check below
    // must reject them.
    if (cause.is_null()) {
      EXPECT_TRUE(std::holds_alternative<decoded_message>(decoded));
    } else {
      ASSERT_TRUE(std::holds_alternative<decode_error>(decoded));
      EXPECT_EQ(std::get<decode_error>(decoded).cause, cause.get<std::string>());
    }
    // The relay check runs on every vector, whatever decoding made of it; relay "version" expects
    // other_version, and any other value expects malformed.
    const auto check = check_request(data);
    EXPECT_EQ(check.result, v["expected"]["relay"] == "version" ? request_check::verdict::other_version
                                                                  : request_check::verdict::malformed);
  }
}

// Each misuse throws std::logic_error: a skip on a broadcast builder, a second skip on one
// builder, and unwrap after a skip at a finite timestamp such as make_timestamp(5).
TEST(Builder, AssertsLikeTheDevices) {
  const owner_id owner{};
  builder_options broadcast;
  broadcast.type = message_type::broadcast;
  EXPECT_THROW(message_builder(owner, broadcast).add_skip({}), std::logic_error);
  message_builder b(owner, {});
  b.add_skip({});
  EXPECT_THROW(b.add_skip({}), std::logic_error);
  message_builder finite(owner, {});
  finite.add_skip(make_timestamp(5));
  EXPECT_THROW(finite.unwrap(), std::logic_error);
}

TEST(Responder, AnswersEveryVector) {
  for (const auto& v : vectors()["responder"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    // own maps each timestamp to its change bytes, while stamps keeps the vector's order for
    // loading the index.
    std::map<timestamp_bytes, bytes> own;
    std::vector<timestamp_bytes> stamps;
    for (const auto& c : v["input"]["own"]) {
      own[array_from_hex<16>(c["timestamp"])] = from_hex(c["change"]);
      stamps.push_back(array_from_hex<16>(c["timestamp"]));
    }
    timestamp_index index;
    index.load(stamps);
    const auto request = decode_message(from_hex(v["input"]["request"]));
    ASSERT_TRUE(std::holds_alternative<decoded_message>(request));
    builder_options options;
    options.total_max_size = v["input"]["totalMaxSize"].get<std::size_t>();
    options.ranges_max_size = v["input"]["rangesMaxSize"].get<std::size_t>();
    message_builder builder(std::get<decoded_message>(request).value.owner, options);
    // The change reader uses at(), so a timestamp the responder asks for outside own throws
    // instead of yielding an empty change.
    const auto outcome = respond_to_ranges(
        index, [&](const timestamp_bytes& t) { return std::optional<bytes>(own.at(t)); },
        std::get<decoded_message>(request).value.ranges, builder);
    // A null expected means the responder must add nothing; otherwise the unwrapped builder must
    // match the expected hex.
    if (v["expected"].is_null()) {
      EXPECT_EQ(outcome, respond_outcome::nothing);
    } else {
      ASSERT_EQ(outcome, respond_outcome::added);
      EXPECT_EQ(to_hex(builder.unwrap()), v["expected"].get<std::string>());
    }
  }
}

TEST(Fingerprints, EqualTheDevices) {
  for (const auto& v : vectors()["fingerprint"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    // The accumulator starts zeroed and XORs in each timestamp's fingerprint, so the order of the
    // timestamps does not change the result.
    fingerprint_bytes acc{};
    for (const auto& t : v["input"]["timestamps"]) xor_into(acc, timestamp_fingerprint(array_from_hex<16>(t)));
    EXPECT_EQ(to_hex(acc), v["expected"].get<std::string>());
  }
}

}  // namespace
}  // namespace sorbel::relay
