/*
 * Walks a device's ranges in order over the owner's timestamp index, each range covering positions
 * from the previous range's end up to the first timestamp not below its bound. Matching
 * fingerprints and fully matched lists become Skips, which are held back and merged until
 * something else is written. Differing fingerprints are split by add_split_ranges. Lists are
 * answered with the changes the device lacks, read through read_change, plus the relay's own list
 * when the device named timestamps the relay lacks. When the slice or the builder's budget runs
 * out, the reply ends with one Fingerprint running to the end of the set.
 */
#include "responder.hpp"

#include <algorithm>
#include <set>

namespace sorbel::relay {
namespace {

// Below twice the bucket count a span is listed rather than split, so each split bucket holds at
// least two positions.
constexpr std::size_t bucket_count = 16;
constexpr std::size_t min_split = bucket_count * 2;

// Where a range that starts at `begin` ends: the first position not below its bound.
std::size_t range_end(const timestamp_index& index, std::size_t begin, const upper_bound& bound) {
  const std::size_t size = index.size();
  // An empty index, a range starting at the end, or a range with no bound all end at size; the max
  // keeps the end from falling before begin.
  if (size == 0 || begin == size || !bound) return size;
  return std::max(begin, index.lower_bound(*bound));
}

}  // namespace

void add_split_ranges(const timestamp_index& index, std::size_t begin, std::size_t end, const upper_bound& bound,
                      message_builder& builder) {
  const std::size_t count = end - begin;
  if (count < min_split) {
    timestamps_block block;
    index.iterate(begin, end, [&](const timestamp_bytes& t, std::size_t) {
      block.add(t);
      return true;
    });
    builder.add_timestamps(bound, block);
    return;
  }
  // The first `extra` buckets take one position more: 35 positions give base 2 and extra 3, so
  // buckets of 3, 3, 3 and then thirteen of 2.
  const std::size_t base = count / bucket_count;
  const std::size_t extra = count % bucket_count;
  std::size_t previous = begin;
  fingerprint_bytes previous_prefix = index.prefix_fingerprint(begin);
  for (std::size_t i = 0; i < bucket_count; ++i) {
    const std::size_t next = previous + base + (i < extra ? 1 : 0);
    fingerprint_bytes prefix = index.prefix_fingerprint(next);
    fingerprint_bytes span = prefix;
    // A span's fingerprint is the XOR of the prefix fingerprints at its two ends.
    xor_into(span, previous_prefix);
    // Each bucket but the last ends just before the timestamp at the next bucket's first position;
    // the last keeps the device's bound, so the buckets cover exactly the original range.
    const upper_bound range_bound =
        i == bucket_count - 1 ? bound : (next < index.size() ? upper_bound{index.at(next)} : upper_bound{});
    builder.add_fingerprint(range_bound, span);
    previous = next;
    previous_prefix = prefix;
  }
}

respond_outcome respond_to_ranges(const timestamp_index& index, const change_reader& read_change,
                                  const std::vector<range>& ranges, message_builder& builder, std::size_t slice_bytes) {
  const std::size_t start_size = builder.size();
  const std::size_t size = index.size();
  std::size_t previous_end = 0;
  // Where the ranges written so far end: a closing Fingerprint range starts there.
  std::size_t written_end = 0;
  upper_bound previous_bound;
  bool pending_skip = false;
  bool added = false;

  // A Skip with no bound after something written goes out at once. Any other Skip waits, so
  // consecutive Skips go out as one with the bound of the last, and Skips with nothing written
  // after them are left out.
  const auto skip = [&](const upper_bound& bound) {
    if (added && !bound) builder.add_skip(bound);
    else pending_skip = true;
  };
  const auto before_non_skip = [&] {
    added = true;
    if (pending_skip) {
      pending_skip = false;
      builder.add_skip(previous_bound);
    }
  };
  // Out of budget: the rest of the set in one Fingerprint range, so the device
  // asks again for what it still lacks in its next message.
  const auto close = [&](std::size_t begin) {
    added = true;
    // With a pending Skip that does not fit, the closing Fingerprint starts at written_end and so
    // also covers the skipped span.
    std::size_t from = written_end;
    if (pending_skip && builder.can_add_range()) {
      before_non_skip();
      from = begin;
    } else if (!pending_skip) {
      from = begin;
    }
    builder.add_fingerprint(upper_bound{}, index.fingerprint(from, size));
  };

  for (const auto& r : ranges) {
    const std::size_t begin = previous_end;
    const std::size_t end = range_end(index, begin, r.bound);
    if (r.type == range_type::skip) {
      skip(r.bound);
    } else if (r.type == range_type::fingerprint) {
      if (index.fingerprint(begin, end) == r.fingerprint) {
        skip(r.bound);
      } else if (builder.can_split_range()) {
        before_non_skip();
        add_split_ranges(index, begin, end, r.bound, builder);
        written_end = end;
      } else {
        close(begin);
        break;
      }
    } else {
      std::set<timestamp_bytes> theirs(r.timestamps.begin(), r.timestamps.end());
      timestamps_block own;
      std::optional<std::size_t> cut;
      bool unreadable = false;
      index.iterate(begin, end, [&](const timestamp_bytes& t, std::size_t position) {
        std::optional<bytes> change;
        // Only timestamps the device did not list are read and sent; those it listed are struck
        // off, so what stays in `theirs` is what the relay lacks.
        if (theirs.erase(t) == 0) {
          change = read_change(t);
          if (!change) {
            unreadable = true;
            return false;
          }
        }
        // The slice never cuts the answer's first change, even one larger than slice_bytes; only
        // the builder's budget can.
        const bool slice_full = change && builder.change_count() > 0 && builder.size() + change->size() > slice_bytes;
        if (slice_full || !builder.can_add_timestamps_range_and_message(
                              own, change ? std::optional<std::size_t>{change->size()} : std::nullopt)) {
          cut = position;
          return false;
        }
        own.add(t);
        if (change) builder.add_message(t, *change);
        return true;
      });
      if (unreadable) return respond_outcome::sync_error;
      if (cut) {
        before_non_skip();
        // The cut list ends just before the first timestamp not taken, and a Fingerprint of the
        // rest of the set follows, so the device asks again for it.
        builder.add_timestamps(index.at(*cut), own);
        builder.add_fingerprint(upper_bound{}, index.fingerprint(*cut, size));
        break;
      }
      if (!theirs.empty()) {
        // A list that nothing above checked (the span holds nothing of ours) still
        // takes its bound and count from the budget.
        if (!builder.can_add_timestamps_range_and_message(own, std::nullopt)) {
          close(begin);
          break;
        }
        before_non_skip();
        builder.add_timestamps(r.bound, own);
        written_end = end;
      } else {
        // Every device timestamp matched and any change it lacked is already in the answer, so the
        // range needs no further round.
        skip(r.bound);
      }
    }
    previous_end = end;
    previous_bound = r.bound;
  }
  return builder.size() > start_size ? respond_outcome::added : respond_outcome::nothing;
}

}  // namespace sorbel::relay
