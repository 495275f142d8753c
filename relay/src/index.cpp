/*
 * Keeps a sorted set of distinct timestamps in chunks of sorted entries, each chunk holding the
 * XOR of its entries' fingerprints. Two Fenwick trees over the chunks, one of entry counts and one
 * of XORed fingerprints, turn a position into a chunk and offset, and give the fingerprint of any
 * prefix in logarithmic steps. A range's fingerprint is the XOR of two prefix fingerprints,
 * because XOR cancels the shared head. `load` rebuilds everything from sorted input; `insert`
 * patches one chunk and the trees, or splits the chunk and rebuilds the trees.
 */
#include "index.hpp"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace sorbel::relay {
namespace {
// An insert that takes a chunk past this size splits it into two halves of 256 entries.
constexpr std::size_t max_chunk = 512;
// Loaded chunks are filled to three quarters so that inserts rarely split them.
constexpr std::size_t load_chunk = 384;
}  // namespace

// The fingerprint is the first 12 bytes of the SHA-256 digest of the 16 timestamp bytes.
fingerprint_bytes timestamp_fingerprint(const timestamp_bytes& t) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), t.data(), t.size());
  fingerprint_bytes out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

// XOR is its own inverse, so adding and removing a fingerprint are the same step.
void xor_into(fingerprint_bytes& acc, const fingerprint_bytes& other) {
  for (std::size_t i = 0; i < acc.size(); ++i) acc[i] ^= other[i];
}

// The input must already be ascending; it is not checked. For example, 1000 timestamps give chunks
// of 384, 384 and 232 entries, and an empty vector gives no chunks.
void timestamp_index::load(const std::vector<timestamp_bytes>& sorted) {
  chunks_.clear();
  for (std::size_t i = 0; i < sorted.size(); i += load_chunk) {
    chunk c;
    const std::size_t end = std::min(sorted.size(), i + load_chunk);
    c.entries.reserve(max_chunk);
    for (std::size_t j = i; j < end; ++j) {
      entry e{sorted[j], timestamp_fingerprint(sorted[j])};
      xor_into(c.fingerprint, e.fingerprint);
      c.entries.push_back(e);
    }
    chunks_.push_back(std::move(c));
  }
  size_ = sorted.size();
  rebuild_trees();
}

// The trees are 1-based: node i covers the chunks from i minus its lowest set bit up to i.
void timestamp_index::rebuild_trees() {
  const std::size_t n = chunks_.size();
  count_tree_.assign(n + 1, 0);
  fingerprint_tree_.assign(n + 1, fingerprint_bytes{});
  // Linear construction: each node passes its sum to its parent.
  for (std::size_t i = 1; i <= n; ++i) {
    count_tree_[i] += chunks_[i - 1].entries.size();
    xor_into(fingerprint_tree_[i], chunks_[i - 1].fingerprint);
    // ~i + 1 is the two's-complement negation of i, so i & -i is its lowest set bit; for i = 6
    // that bit is 2 and the parent is 8.
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) {
      count_tree_[parent] += count_tree_[i];
      xor_into(fingerprint_tree_[parent], fingerprint_tree_[i]);
    }
  }
}

void timestamp_index::tree_add(std::size_t chunk, std::size_t count, const fingerprint_bytes& fingerprint) {
  for (std::size_t i = chunk + 1; i < count_tree_.size(); i += i & (~i + 1)) {
    count_tree_[i] += count;
    xor_into(fingerprint_tree_[i], fingerprint);
  }
}

std::size_t timestamp_index::count_before(std::size_t chunk) const {
  std::size_t sum = 0;
  for (std::size_t i = chunk; i > 0; i -= i & (~i + 1)) sum += count_tree_[i];
  return sum;
}

fingerprint_bytes timestamp_index::fingerprint_before(std::size_t chunk) const {
  fingerprint_bytes acc{};
  for (std::size_t i = chunk; i > 0; i -= i & (~i + 1)) xor_into(acc, fingerprint_tree_[i]);
  return acc;
}

// With chunks of 384, 384 and 232 entries, position 400 gives chunk 1 at offset 16. Position size_
// would give chunks_.size(), so every caller keeps positions below size_.
timestamp_index::location timestamp_index::locate(std::size_t position) const {
  // Binary lifting over the count tree: the last chunk whose prefix count stays within `position`.
  std::size_t index = 0;
  std::size_t remaining = position;
  for (std::size_t step = std::bit_floor(count_tree_.size()); step > 0; step >>= 1) {
    const std::size_t next = index + step;
    if (next < count_tree_.size() && count_tree_[next] <= remaining) {
      index = next;
      remaining -= count_tree_[next];
    }
  }
  return {index, remaining};
}

// Returns the first chunk whose last entry is not below t, or chunks_.size() when t is above all
// of them; this relies on no chunk being empty.
std::size_t timestamp_index::chunk_for(const timestamp_bytes& t) const {
  const auto it = std::lower_bound(chunks_.begin(), chunks_.end(), t,
                                   [](const chunk& c, const timestamp_bytes& v) { return c.entries.back().t < v; });
  return it == chunks_.end() ? chunks_.size() : static_cast<std::size_t>(it - chunks_.begin());
}

bool timestamp_index::insert(const timestamp_bytes& t) {
  if (chunks_.empty()) {
    load({t});
    return true;
  }
  // A timestamp above every entry goes to the last chunk. A duplicate returns false with nothing
  // changed.
  std::size_t k = std::min(chunk_for(t), chunks_.size() - 1);
  auto& entries = chunks_[k].entries;
  const auto it = std::lower_bound(entries.begin(), entries.end(), t, [](const entry& e, const timestamp_bytes& v) { return e.t < v; });
  if (it != entries.end() && it->t == t) return false;
  const entry e{t, timestamp_fingerprint(t)};
  entries.insert(it, e);
  xor_into(chunks_[k].fingerprint, e.fingerprint);
  ++size_;
  if (entries.size() <= max_chunk) {
    tree_add(k, 1, e.fingerprint);
    return true;
  }
  // The moved entries' fingerprints leave the lower chunk and enter the new one. Inserting a chunk
  // shifts every later tree index, so the trees are rebuilt.
  chunk upper;
  upper.entries.assign(entries.begin() + max_chunk / 2, entries.end());
  entries.resize(max_chunk / 2);
  for (const auto& moved : upper.entries) {
    xor_into(upper.fingerprint, moved.fingerprint);
    xor_into(chunks_[k].fingerprint, moved.fingerprint);
  }
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(k + 1), std::move(upper));
  rebuild_trees();
  return true;
}

std::size_t timestamp_index::lower_bound(const timestamp_bytes& t) const {
  const std::size_t k = chunk_for(t);
  if (k == chunks_.size()) return size_;
  const auto& entries = chunks_[k].entries;
  const auto it = std::lower_bound(entries.begin(), entries.end(), t, [](const entry& e, const timestamp_bytes& v) { return e.t < v; });
  return count_before(k) + static_cast<std::size_t>(it - entries.begin());
}

const timestamp_bytes& timestamp_index::at(std::size_t position) const {
  if (position >= size_) throw std::out_of_range("timestamp position beyond the index");
  const auto [k, offset] = locate(position);
  return chunks_[k].entries[offset].t;
}

// Past the middle, XOR with the chunk fingerprint and then the tail entries, which leaves the
// head. For a 384-entry chunk cut at 300, that is 84 XORs instead of 300.
fingerprint_bytes timestamp_index::prefix_fingerprint(std::size_t end) const {
  if (end >= size_) return fingerprint_before(chunks_.size());
  const auto [k, offset] = locate(end);
  fingerprint_bytes acc = fingerprint_before(k);
  const auto& entries = chunks_[k].entries;
  // XOR whichever side of the cut is shorter.
  if (offset <= entries.size() / 2) {
    for (std::size_t i = 0; i < offset; ++i) xor_into(acc, entries[i].fingerprint);
  } else {
    xor_into(acc, chunks_[k].fingerprint);
    for (std::size_t i = offset; i < entries.size(); ++i) xor_into(acc, entries[i].fingerprint);
  }
  return acc;
}

fingerprint_bytes timestamp_index::fingerprint(std::size_t begin, std::size_t end) const {
  if (begin > end) throw std::logic_error("invalid begin or end");
  if (begin == end) return {};
  fingerprint_bytes acc = prefix_fingerprint(end);
  if (begin > 0) xor_into(acc, prefix_fingerprint(begin));
  return acc;
}

// `visit` receives each timestamp with its position and stops the walk by returning false.
// `locate` never returns an offset at a chunk's end, so the check inside the loop only moves on
// when the walk crosses into the next chunk.
void timestamp_index::iterate(std::size_t begin, std::size_t end,
                              const std::function<bool(const timestamp_bytes&, std::size_t)>& visit) const {
  if (begin > end || end > size_) throw std::logic_error("invalid begin or end");
  if (begin == end) return;
  auto [k, offset] = locate(begin);
  for (std::size_t position = begin; position < end; ++position) {
    if (offset == chunks_[k].entries.size()) {
      ++k;
      offset = 0;
    }
    if (!visit(chunks_[k].entries[offset].t, position)) return;
    ++offset;
  }
}

}  // namespace sorbel::relay
