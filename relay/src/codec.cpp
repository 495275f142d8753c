/*
 * Reads and writes the relay's binary messages. Each message is a varint version, a 16-byte owner,
 * a type byte with header bytes for that type, then a changes part (a timestamps block, then each
 * change's length and data) and, except in broadcasts, a ranges part (a bounds block, types,
 * payloads). A reader that keeps its first failure serves decode_message, which parses any type
 * and reports how many bytes it used, and check_request, which validates a Request strictly and
 * can fill a message. For writing, timestamps_block packs timestamps into columns and
 * message_builder assembles the same layout while tracking its size; encode_message drives the
 * builder with limits no real message reaches.
 */
#include "codec.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace sorbel::relay {
namespace {

// Eight 7-bit groups cover 56 bits, and a varint is never read past its eighth byte.
constexpr std::size_t varint_max_bytes = 8;

// Reads from the front of a view. The first fault is kept and every later
// read returns zeros without moving, so callers check `ok()` in their loops.
class reader {
public:
  explicit reader(byte_view data) : data_(data) {}

  bool ok() const { return cause_.empty(); }
  const std::string& cause() const { return cause_; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }

  void fail(std::string cause) {
    if (cause_.empty()) cause_ = std::move(cause);
  }

  std::uint8_t byte() {
    if (!ok()) return 0;
    if (pos_ >= data_.size()) {
      fail("Buffer parse ended prematurely");
      return 0;
    }
    return data_[pos_++];
  }

  byte_view take(std::uint64_t n) {
    if (!ok()) return {};
    // n is compared while still 64-bit, so a length beyond the data fails instead of wrapping when
    // narrowed.
    if (n > remaining()) {
      fail("Buffer parse ended prematurely");
      return {};
    }
    auto out = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }

  template <std::size_t N>
  std::array<std::uint8_t, N> array() {
    // The array stays all zeros when the read fails.
    std::array<std::uint8_t, N> out{};
    auto view = take(N);
    if (ok()) std::copy(view.begin(), view.end(), out.begin());
    return out;
  }

  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < varint_max_bytes && ok(); ++i) {
      const std::uint8_t b = byte();
      // Little-endian base-128: 0xAC 0x02 gives 0x2C | (2 << 7) = 300. The first byte below 0x80
      // ends the value.
      value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
      if (b < 0x80) break;
    }
    if (ok() && value > max_safe_integer) fail("NonNegativeInt");
    return ok() ? value : 0;
  }

private:
  byte_view data_;
  std::size_t pos_ = 0;
  std::string cause_;
};

// Reads a timestamps block (its count first unless given). `sink` receives each
// timestamp in order once all three columns are read. `budget`, when given, is
// what may still be declared: a count above it fails before the columns are read.
template <class Sink>
void read_timestamps(reader& r, std::optional<std::uint64_t> given_count, Sink&& sink,
                     std::size_t* budget = nullptr) {
  const std::uint64_t count = given_count ? *given_count : r.varint();
  if (!r.ok()) return;
  // The budget is charged before any column is read, so one oversized count fails at once.
  if (budget) {
    if (count > *budget) return r.fail("more range timestamps than allowed");
    *budget -= static_cast<std::size_t>(count);
  }
  // Every entry takes at least one byte of millis, so a count beyond the data fails
  // while reading; the columns are never allocated past what the data holds.
  if (count > r.remaining()) return r.fail("Buffer parse ended prematurely");
  std::vector<std::uint64_t> millis;
  millis.reserve(static_cast<std::size_t>(count));
  // Millis are stored as deltas: 100, 0, 5 give 100, 100, 105. Checking the running sum against
  // max_millis at each step also keeps it far from overflow.
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    sum += r.varint();
    if (r.ok() && sum > max_millis) r.fail("Millis");
    millis.push_back(sum);
  }
  std::vector<std::uint16_t> counters;
  counters.reserve(millis.size());
  while (r.ok() && counters.size() < count) {
    const std::uint64_t value = r.varint();
    if (r.ok() && value > max_counter) r.fail("Counter");
    // Counters come as (value, run) pairs, and each run is clamped to the entries still missing:
    // for count 3, runs of 2 and 5 fill 2, then 1.
    const std::uint64_t run = std::min<std::uint64_t>(r.varint(), count - counters.size());
    if (!r.ok()) break;
    counters.insert(counters.end(), static_cast<std::size_t>(run), static_cast<std::uint16_t>(value));
  }
  std::size_t produced = 0;
  // Nodes come as an 8-byte id and a run. If the reader is still ok here, all count millis and
  // counters exist, so the indexing below stays in bounds.
  while (r.ok() && produced < count) {
    const auto node = r.array<8>();
    const std::uint64_t run = std::min<std::uint64_t>(r.varint(), count - produced);
    if (!r.ok()) break;
    for (std::uint64_t i = 0; i < run; ++i, ++produced) sink(make_timestamp(millis[produced], counters[produced], node));
  }
}

void read_changes(reader& r, std::vector<change>* out) {
  std::vector<timestamp_bytes> stamps;
  // All timestamps come first, then each change's varint length and bytes in the same order. With
  // out null the bytes are only skipped.
  read_timestamps(r, std::nullopt, [&](const timestamp_bytes& t) { stamps.push_back(t); });
  for (const auto& t : stamps) {
    if (!r.ok()) return;
    const auto data = r.take(r.varint());
    if (out && r.ok()) out->push_back(change{t, bytes(data.begin(), data.end())});
  }
}

// The ranges part, to the end. `bounds` receives the finite bounds in order;
// `budget` as for read_timestamps, shared by the bounds and every list.
void read_ranges(reader& r, std::vector<range>* out, std::vector<timestamp_bytes>& bounds,
                 std::size_t* budget = nullptr) {
  // No bytes left means no ranges part, and a count of zero also means none.
  if (r.at_end()) return;
  const std::uint64_t count = r.varint();
  if (!r.ok() || count == 0) return;
  // Every range takes at least its type byte.
  if (count > r.remaining()) return r.fail("Buffer parse ended prematurely");
  // Only count − 1 bounds are stored: the last range has the implicit infinite bound, so below it
  // gets none (i < bounds.size()).
  read_timestamps(r, count - 1, [&](const timestamp_bytes& t) { bounds.push_back(t); }, budget);
  std::vector<range_type> types;
  types.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    const std::uint64_t type = r.varint();
    if (r.ok() && type > 2) r.fail("Invalid RangeType: " + std::to_string(type));
    types.push_back(static_cast<range_type>(type));
  }
  if (out) out->reserve(types.size());
  for (std::size_t i = 0; i < types.size() && r.ok(); ++i) {
    range item;
    item.type = types[i];
    if (i < bounds.size()) item.bound = bounds[i];
    // A fingerprint range carries 12 bytes, a timestamps range a counted block, and a skip range
    // nothing.
    if (item.type == range_type::fingerprint) item.fingerprint = r.array<12>();
    if (item.type == range_type::timestamps)
      read_timestamps(r, std::nullopt, [&](const timestamp_bytes& t) { item.timestamps.push_back(t); }, budget);
    if (out) out->push_back(std::move(item));
  }
}

}  // namespace

std::variant<decoded_message, decode_error> decode_message(byte_view data) {
  reader r(data);
  decoded_message out;
  message& m = out.value;
  // Later fields are read even after a failure; they come back as zeros, and only the first cause
  // is reported.
  const std::uint64_t version = r.varint();
  if (r.ok() && version != protocol_version) r.fail("Unsupported protocol version: " + std::to_string(version));
  m.owner = r.array<16>();
  const std::uint8_t type = r.byte();
  if (r.ok() && type > 2) r.fail("Invalid MessageType");
  m.type = static_cast<message_type>(type);
  // A Request adds a key flag (0 or 1), the 16-byte key when it is 1, and a subscription flag up
  // to 2. A response adds an error code up to 4, and a broadcast adds nothing.
  if (r.ok() && m.type == message_type::request) {
    const std::uint8_t has_key = r.byte();
    if (r.ok() && has_key > 1) r.fail("Invalid write key flag");
    if (has_key == 1) m.key = r.array<16>();
    const std::uint8_t flag = r.byte();
    if (r.ok() && flag > 2) r.fail("Invalid SubscriptionFlag: " + std::to_string(flag));
    m.flag = static_cast<subscription_flag>(flag);
  } else if (r.ok() && m.type == message_type::response) {
    const std::uint8_t code = r.byte();
    if (r.ok() && code > 4) r.fail("Invalid ProtocolErrorCode: " + std::to_string(code));
    m.code = static_cast<error_code>(code);
  }
  read_changes(r, &m.changes);
  std::vector<timestamp_bytes> bounds;
  // Broadcasts never carry ranges. Bytes after the message are not an error here: consumed tells
  // how far parsing went.
  if (m.type != message_type::broadcast) read_ranges(r, &m.ranges, bounds);
  if (!r.ok()) return decode_error{r.cause()};
  out.consumed = r.position();
  return out;
}

// Stricter than decode_message: it takes only Requests, every change framed, a bounded ranges
// part, bounds that do not descend and no trailing bytes. Without out, a scratch message takes the
// header, and neither changes nor ranges are stored.
request_check check_request(byte_view data, const request_bounds& limits, message* out) {
  request_check check;
  reader r(data);
  message scratch;
  message& m = out ? *out : scratch;
  m = message{};
  // The reader's own cause wins when the reader failed, which is why the empty causes below stand
  // only for reader faults.
  const auto fail = [&](std::string cause) {
    check.result = request_check::verdict::malformed;
    check.cause = r.ok() ? std::move(cause) : r.cause();
    return check;
  };
  check.version = r.varint();
  check.owner = r.array<16>();
  if (!r.ok()) return fail("");
  m.owner = check.owner;
  // Another version is not malformed. The owner is already read, so check.owner is available to
  // the caller.
  if (check.version != protocol_version) {
    check.result = request_check::verdict::other_version;
    return check;
  }
  if (r.byte() != static_cast<std::uint8_t>(message_type::request) || !r.ok()) return fail("not a Request");
  m.type = message_type::request;
  const std::uint8_t has_key = r.byte();
  if (has_key > 1 || !r.ok()) return fail("invalid write key flag");
  if (has_key == 1) m.key = r.array<16>();
  const std::uint8_t flag = r.byte();
  if (flag > 2 || !r.ok()) return fail("invalid subscription flag");
  m.flag = static_cast<subscription_flag>(flag);

  // Changes: a timestamps block, then each change framed as nonce, length, ciphertext.
  std::vector<timestamp_bytes> stamps;
  std::uint64_t change_count = 0;
  // Timestamps are kept only when out is given; otherwise they are just counted.
  read_timestamps(r, std::nullopt, [&](const timestamp_bytes& t) {
    ++change_count;
    if (out) stamps.push_back(t);
  });
  if (out) m.changes.reserve(stamps.size());
  for (std::uint64_t i = 0; i < change_count && r.ok(); ++i) {
    const byte_view framed = r.take(r.varint());
    if (!r.ok()) break;
    reader inner(framed);
    inner.take(nonce_length);
    inner.take(inner.varint());
    // A change must be exactly a nonce of nonce_length bytes, a varint length and that many bytes.
    // With a one-byte varint 40, a change of nonce_length + 1 + 40 bytes passes, and one byte more
    // fails at_end.
    if (!inner.ok() || !inner.at_end()) return fail("change not framed as nonce, length and ciphertext");
    if (out) m.changes.push_back(change{stamps[static_cast<std::size_t>(i)], bytes(framed.begin(), framed.end())});
  }
  if (!r.ok()) return fail("");
  // The size limit applies to all bytes left, before any range is parsed. The budget then caps the
  // bounds and every timestamps list together.
  if (r.remaining() > limits.max_ranges_bytes)
    return fail("range part of " + std::to_string(r.remaining()) + " bytes");
  std::vector<timestamp_bytes> bounds;
  std::size_t budget = limits.max_range_timestamps;
  read_ranges(r, out ? &m.ranges : nullptr, bounds, &budget);
  if (!r.ok()) return fail("");
  for (std::size_t i = 1; i < bounds.size(); ++i)
    if (bounds[i] < bounds[i - 1]) return fail("range bounds not ascending");
  // decode_message would accept these bytes; here they make the Request malformed.
  if (!r.at_end()) return fail("trailing bytes");
  check.result = request_check::verdict::valid;
  return check;
}

bytes version_reply(const owner_id& owner) {
  bytes out;
  // Only the two fields every message starts with: the version varint and the owner.
  append_varint(out, protocol_version);
  out.insert(out.end(), owner.begin(), owner.end());
  return out;
}

void append_varint(bytes& out, std::uint64_t value) {
  // Values above max_safe_integer throw, since every reader here would reject them. 300 is written
  // as 0xAC 0x02.
  if (value > max_safe_integer) throw std::logic_error("varint beyond the largest safe integer");
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

std::variant<varint_read, decode_error> decode_varint(byte_view data) {
  reader r(data);
  const std::uint64_t value = r.varint();
  if (!r.ok()) return decode_error{r.cause()};
  return varint_read{value, r.position()};
}

// 127 takes 1 byte, 128 takes 2 and 16384 takes 3.
std::size_t varint_length(std::uint64_t value) {
  std::size_t length = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++length;
  }
  return length;
}

timestamp_bytes make_timestamp(std::uint64_t millis, std::uint64_t counter, const node_id& node) {
  timestamp_bytes t{};
  // 16 bytes: millis as 6 big-endian bytes, the counter as 2 and the node as 8; higher bits of
  // millis and counter are dropped. Big-endian order makes byte-wise comparison order by millis,
  // then counter, then node.
  for (int i = 0; i < 6; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(millis >> (8 * (5 - i)));
  t[6] = static_cast<std::uint8_t>(counter >> 8);
  t[7] = static_cast<std::uint8_t>(counter);
  std::copy(node.begin(), node.end(), t.begin() + 8);
  return t;
}

std::uint64_t timestamp_millis(const timestamp_bytes& t) {
  std::uint64_t millis = 0;
  for (int i = 0; i < 6; ++i) millis = (millis << 8) | t[static_cast<std::size_t>(i)];
  return millis;
}

void timestamps_block::add(const timestamp_bytes& t) {
  const std::uint64_t millis = timestamp_millis(t);
  // Only deltas are stored, so millis must not decrease from one add to the next.
  if (millis < previous_millis_) throw std::logic_error("The delta must be NonNegativeInt");
  append_varint(millis_, millis - previous_millis_);
  previous_millis_ = millis;
  const std::uint64_t counter = (std::uint64_t{t[6]} << 8) | t[7];
  if (!counters_.empty() && counters_.back().value == counter) {
    // runs_length_ follows the encoded size as runs grow: a run going from 127 to 128 adds one
    // byte to its length varint.
    runs_length_ += varint_length(counters_.back().length + 1) - varint_length(counters_.back().length);
    ++counters_.back().length;
  } else {
    counters_.push_back({counter, 1});
    // A new counter run costs its value varint plus one byte for length 1; a new node run costs 8
    // bytes plus one.
    runs_length_ += varint_length(counter) + 1;
  }
  std::array<std::uint8_t, 8> node{};
  std::copy(t.begin() + 8, t.end(), node.begin());
  if (!nodes_.empty() && nodes_.back().value == node) {
    runs_length_ += varint_length(nodes_.back().length + 1) - varint_length(nodes_.back().length);
    ++nodes_.back().length;
  } else {
    nodes_.push_back({node, 1});
    runs_length_ += 8 + 1;
  }
  ++count_;
}

// The same size that append_to writes when the count is included.
std::size_t timestamps_block::length() const { return varint_length(count_) + millis_.size() + runs_length_; }

void timestamps_block::append_to(bytes& out, bool with_count) const {
  if (with_count) append_varint(out, count_);
  // The column order matches read_timestamps: all millis deltas, then counter runs, then node
  // runs.
  out.insert(out.end(), millis_.begin(), millis_.end());
  for (const auto& run : counters_) {
    append_varint(out, run.value);
    append_varint(out, run.length);
  }
  for (const auto& run : nodes_) {
    out.insert(out.end(), run.value.begin(), run.value.end());
    append_varint(out, run.length);
  }
}

namespace estimate {
constexpr std::size_t remaining_range = 22;
constexpr std::size_t timestamp = 30;
constexpr std::size_t change_length = 8;
constexpr std::size_t split_range = 800;
constexpr std::size_t timestamps_range = 50;
// 30 + 8 + 22 = 60 bytes per change, added to the change's own length.
constexpr std::size_t message_cost = timestamp + change_length + remaining_range;
}  // namespace estimate

message_builder::message_builder(const owner_id& owner, const builder_options& options) : options_(options) {
  // Header bytes in the order decode_message reads them.
  append_varint(header_, options.version);
  header_.insert(header_.end(), owner.begin(), owner.end());
  header_.push_back(static_cast<std::uint8_t>(options.type));
  if (options.type == message_type::request) {
    header_.push_back(options.key ? 1 : 0);
    if (options.key) header_.insert(header_.end(), options.key->begin(), options.key->end());
    header_.push_back(static_cast<std::uint8_t>(options.flag));
  } else if (options.type == message_type::response) {
    header_.push_back(static_cast<std::uint8_t>(options.code));
  }
}

std::size_t message_builder::messages_size() const {
  // changes_ holds each change's varint length and bytes, which go after the whole timestamps
  // block.
  return header_.size() + changes_block_.length() + changes_.size();
}

std::size_t message_builder::ranges_size() const {
  if (!has_ranges_) return 0;
  // The bounds block is written without the infinite entry's bytes but counts it.
  return bounds_.length() + types_.size() + payloads_.size() + estimate::remaining_range;
}

bool message_builder::can_add_message(std::size_t change_length) const {
  // With size 900 and a limit of 1000, a 40-byte change just fits: 900 + 60 + 40 = 1000.
  return size() + estimate::message_cost + change_length <= options_.total_max_size;
}

void message_builder::add_message(const timestamp_bytes& t, byte_view data) {
  changes_block_.add(t);
  append_varint(changes_, data.size());
  changes_.insert(changes_.end(), data.begin(), data.end());
  // add_message does not refuse anything itself; it throws only once the limit is passed, so
  // can_add_message has to be asked first.
  check_size("the message is too big");
}

bool message_builder::can_split_range() const {
  // The changes of earlier ranges may have filled the message, whatever the range budget says.
  return ranges_size() + estimate::split_range <= options_.ranges_max_size &&
         size() + estimate::split_range <= options_.total_max_size;
}

bool message_builder::can_add_range() const {
  return ranges_size() + estimate::timestamps_range <= options_.ranges_max_size &&
         size() + estimate::timestamps_range <= options_.total_max_size;
}

bool message_builder::can_add_timestamps_range_and_message(const timestamps_block& block,
                                                           std::optional<std::size_t> change_length) const {
  // The block's full length and a range allowance count against the ranges budget. The total is
  // checked as well only when a change length is given, together with the per-change allowance.
  const std::size_t with_range = ranges_size() + block.length() + estimate::timestamps_range;
  if (with_range > options_.ranges_max_size) return false;
  return !change_length ||
         messages_size() + with_range + estimate::message_cost + *change_length <= options_.total_max_size;
}

void message_builder::add_bound(const upper_bound& bound, range_type type) {
  if (options_.type == message_type::broadcast) throw std::logic_error("Cannot add a range into broadcast message");
  if (infinite_) throw std::logic_error("Cannot add a range after an InfiniteUpperBound range");
  has_ranges_ = true;
  if (bound) {
    bounds_.add(*bound);
  } else {
    // An empty bound is the infinite one, so it must come last; any later range throws.
    bounds_.add_infinite();
    infinite_ = true;
  }
  append_varint(types_, static_cast<std::uint64_t>(type));
}

void message_builder::check_size(const std::string& what) const {
  if (size() > options_.total_max_size) throw std::logic_error(what);
}

void message_builder::add_skip(const upper_bound& bound) {
  add_bound(bound, range_type::skip);
  check_size("the range 0 is too big");
}

void message_builder::add_fingerprint(const upper_bound& bound, const fingerprint_bytes& fingerprint) {
  add_bound(bound, range_type::fingerprint);
  payloads_.insert(payloads_.end(), fingerprint.begin(), fingerprint.end());
  check_size("the range 1 is too big");
}

void message_builder::add_timestamps(const upper_bound& bound, const timestamps_block& block) {
  add_bound(bound, range_type::timestamps);
  block.append_to(payloads_);
  check_size("the range 2 is too big");
}

bytes message_builder::unwrap() const {
  bytes out = header_;
  out.reserve(size());
  changes_block_.append_to(out);
  out.insert(out.end(), changes_.begin(), changes_.end());
  if (has_ranges_) {
    // A ranges part has to end with the infinite bound, which is what lets readers take one bound
    // fewer than the range count.
    if (!infinite_) throw std::logic_error("The last range's upperBound must be InfiniteUpperBound");
    // bounds_ counts the infinite entry, so the count written here is the range count that
    // read_ranges reads first.
    bounds_.append_to(out);
    out.insert(out.end(), types_.begin(), types_.end());
    out.insert(out.end(), payloads_.begin(), payloads_.end());
  }
  return out;
}

bytes encode_message(const message& m) {
  builder_options options;
  options.type = m.type;
  options.key = m.key;
  options.flag = m.flag;
  options.code = m.code;
  // Half of size_t's maximum: no real message reaches it, and a size plus an estimate cannot wrap.
  options.total_max_size = std::numeric_limits<std::size_t>::max() / 2;
  options.ranges_max_size = options.total_max_size;
  message_builder builder(m.owner, options);
  // Each range's timestamps must keep millis from decreasing, and a broadcast with ranges, or
  // ranges that do not end unbounded, make the builder throw.
  for (const auto& c : m.changes) builder.add_message(c.timestamp, c.data);
  for (const auto& r : m.ranges) {
    switch (r.type) {
      case range_type::skip:
        builder.add_skip(r.bound);
        break;
      case range_type::fingerprint:
        builder.add_fingerprint(r.bound, r.fingerprint);
        break;
      case range_type::timestamps: {
        timestamps_block block;
        for (const auto& t : r.timestamps) block.add(t);
        builder.add_timestamps(r.bound, block);
        break;
      }
    }
  }
  return builder.unwrap();
}

}  // namespace sorbel::relay
