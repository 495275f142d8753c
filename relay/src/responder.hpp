// The relay's step of range-based set reconciliation: for each range a device
// sent, skip what matches, split what differs, list and send what is short.
// It follows the devices' own responder, so both sides converge the same way,
// except where the budget runs out (a differing span has no room to be split, or
// a list has no room of its own): the reply then ends with the pending Skip, when
// it fits, and one Fingerprint of everything after the last range written, so the
// ranges still cover the set without a gap and the reply keeps its range budget.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "codec.hpp"
#include "index.hpp"

namespace sorbel::relay {

// The stored bytes of one change, or none when they cannot be read.
using change_reader = std::function<std::optional<bytes>(const timestamp_bytes&)>;

enum class respond_outcome { nothing, added, sync_error };

// Past `slice_bytes` in the answer (once it holds a change) the answer is cut
// as if out of budget: large answers go out in slices, one per exchange, so a
// small request cannot hold the relay for the time a full message takes.
respond_outcome respond_to_ranges(const timestamp_index& index, const change_reader& read_change,
                                  const std::vector<range>& ranges, message_builder& builder,
                                  std::size_t slice_bytes = static_cast<std::size_t>(-1));

// Splits positions [begin, end) into 16 Fingerprint ranges, or lists them when
// fewer than 32; the last range ends at `bound`.
void add_split_ranges(const timestamp_index& index, std::size_t begin, std::size_t end, const upper_bound& bound,
                      message_builder& builder);

}  // namespace sorbel::relay
