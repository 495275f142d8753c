// The relay message format, version 1, byte for byte as the devices write it:
// header, encrypted changes with their timestamps, reconciliation ranges.
// The relay never decrypts; a change is opaque bytes framed as nonce, length
// and ciphertext.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace sorbel::relay {

using bytes = std::vector<std::uint8_t>;
using byte_view = std::span<const std::uint8_t>;
using timestamp_bytes = std::array<std::uint8_t, 16>;
using fingerprint_bytes = std::array<std::uint8_t, 12>;
using owner_id = std::array<std::uint8_t, 16>;
using write_key = std::array<std::uint8_t, 16>;

inline constexpr std::uint64_t protocol_version = 1;
inline constexpr std::uint64_t max_safe_integer = (std::uint64_t{1} << 53) - 1;
inline constexpr std::uint64_t max_millis = (std::uint64_t{1} << 48) - 2;
inline constexpr std::uint64_t max_counter = 65535;
inline constexpr std::size_t nonce_length = 24;
inline constexpr std::size_t default_total_max_size = 1'000'000;
inline constexpr std::size_t default_ranges_max_size = 30'000;

enum class message_type : std::uint8_t { request = 0, response = 1, broadcast = 2 };
enum class subscription_flag : std::uint8_t { none = 0, subscribe = 1, unsubscribe = 2 };
enum class error_code : std::uint8_t { none = 0, write_key = 1, write = 2, quota = 3, sync = 4 };
enum class range_type : std::uint8_t { skip = 0, fingerprint = 1, timestamps = 2 };

// A range's upper bound; none stands above every timestamp.
using upper_bound = std::optional<timestamp_bytes>;

struct range {
  range_type type = range_type::skip;
  upper_bound bound;
  fingerprint_bytes fingerprint{};
  std::vector<timestamp_bytes> timestamps;
  bool operator==(const range&) const = default;
};

struct change {
  timestamp_bytes timestamp{};
  bytes data;
  bool operator==(const change&) const = default;
};

struct message {
  message_type type = message_type::request;
  owner_id owner{};
  std::optional<write_key> key;
  subscription_flag flag = subscription_flag::none;
  error_code code = error_code::none;
  std::vector<change> changes;
  std::vector<range> ranges;
  bool operator==(const message&) const = default;
};

struct decode_error {
  std::string cause;
};

struct decoded_message {
  message value;
  // Bytes read; the rest of the input is trailing.
  std::size_t consumed = 0;
};

// Any version-1 message, as the devices' decoder reads it.
std::variant<decoded_message, decode_error> decode_message(byte_view data);

// What the relay reads of a Request at most. The range part is measured before
// any of it is read, and the timestamps it lists are counted from their declared
// counts, so a hostile message is refused before anything in proportion to it is
// allocated.
struct request_bounds {
  std::size_t max_ranges_bytes = std::numeric_limits<std::size_t>::max();
  std::size_t max_range_timestamps = std::numeric_limits<std::size_t>::max();
};

// A block of one-byte timestamps fills the default range budget with about this many.
inline constexpr std::size_t default_max_range_timestamps = 32'768;

// The relay's check of a whole Request before anything is acted on. With `out`,
// the Request is read into it in the same walk (whole only when valid).
struct request_check {
  enum class verdict { valid, other_version, malformed } result = verdict::malformed;
  std::uint64_t version = 0;
  owner_id owner{};
  std::string cause;
};
request_check check_request(byte_view data, const request_bounds& bounds = {}, message* out = nullptr);

// What the relay answers a message of another version: its own version and the owner.
bytes version_reply(const owner_id& owner);

// Varints: 7 bits a byte, least significant first, at most 8 bytes.
void append_varint(bytes& out, std::uint64_t value);
struct varint_read {
  std::uint64_t value;
  std::size_t length;
};
std::variant<varint_read, decode_error> decode_varint(byte_view data);
std::size_t varint_length(std::uint64_t value);

std::uint64_t timestamp_millis(const timestamp_bytes& t);
using node_id = std::array<std::uint8_t, 8>;
timestamp_bytes make_timestamp(std::uint64_t millis, std::uint64_t counter, const node_id& node);

class timestamps_block {
public:
  // Throws std::logic_error when the millis go backwards: a fault of the caller.
  void add(const timestamp_bytes& t);
  void add_infinite() { ++count_; }
  std::size_t count() const { return count_; }
  std::size_t length() const;
  void append_to(bytes& out, bool with_count = true) const;

private:
  struct run {
    std::uint64_t value;
    std::uint64_t length;
  };
  struct node_run {
    std::array<std::uint8_t, 8> value;
    std::uint64_t length;
  };
  std::size_t count_ = 0;
  std::uint64_t previous_millis_ = 0;
  bytes millis_;
  std::vector<run> counters_;
  std::vector<node_run> nodes_;
  std::size_t runs_length_ = 0;
};

struct builder_options {
  message_type type = message_type::response;
  std::optional<write_key> key;
  subscription_flag flag = subscription_flag::none;
  error_code code = error_code::none;
  std::uint64_t version = protocol_version;
  std::size_t total_max_size = default_total_max_size;
  std::size_t ranges_max_size = default_ranges_max_size;
};

// Builds a message within its size limits, with the devices' estimates.
// Callers ask the can_ functions first; the add functions throw
// std::logic_error when a limit or an ordering rule is broken.
class message_builder {
public:
  message_builder(const owner_id& owner, const builder_options& options);

  bool can_add_message(std::size_t change_length) const;
  void add_message(const timestamp_bytes& t, byte_view data);
  // Room for the ranges of one split, within the range budget and the whole message.
  bool can_split_range() const;
  // Room for one more range without payload of its own (a Skip, or an empty list).
  bool can_add_range() const;
  bool can_add_timestamps_range_and_message(const timestamps_block& block,
                                            std::optional<std::size_t> change_length) const;
  void add_skip(const upper_bound& bound);
  void add_fingerprint(const upper_bound& bound, const fingerprint_bytes& fingerprint);
  void add_timestamps(const upper_bound& bound, const timestamps_block& block);
  std::size_t size() const { return messages_size() + ranges_size(); }
  // The estimate of the range part, with the room kept for a closing Fingerprint range.
  std::size_t ranges_estimate() const { return ranges_size(); }
  std::size_t change_count() const { return changes_block_.count(); }
  bytes unwrap() const;

private:
  std::size_t messages_size() const;
  std::size_t ranges_size() const;
  void add_bound(const upper_bound& bound, range_type type);
  void check_size(const std::string& what) const;

  builder_options options_;
  bytes header_;
  timestamps_block changes_block_;
  bytes changes_;
  bool has_ranges_ = false;
  bool infinite_ = false;
  timestamps_block bounds_;
  bytes types_;
  bytes payloads_;
};

// Every field through the builder without limits; for tests and tools.
bytes encode_message(const message& m);

}  // namespace sorbel::relay
