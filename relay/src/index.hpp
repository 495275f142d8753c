// One owner's change timestamps in memory, sorted, with the size, positions and
// range fingerprints that reconciliation asks for. Entries sit in chunks of at
// most 512 under Fenwick trees of chunk counts and chunk fingerprints, so every
// question costs a logarithmic walk plus at most half a chunk.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "codec.hpp"

namespace sorbel::relay {

// The first 12 bytes of SHA-256 of the 16 timestamp bytes, as the devices compute it.
fingerprint_bytes timestamp_fingerprint(const timestamp_bytes& t);
void xor_into(fingerprint_bytes& acc, const fingerprint_bytes& other);

class timestamp_index {
public:
  // Ascending and distinct, as storage returns them.
  void load(const std::vector<timestamp_bytes>& sorted);
  // False when the timestamp was there already.
  bool insert(const timestamp_bytes& t);

  std::size_t size() const { return size_; }
  // Position of the first timestamp not below `t` (size() when there is none).
  std::size_t lower_bound(const timestamp_bytes& t) const;
  const timestamp_bytes& at(std::size_t position) const;
  // XOR of the fingerprints at positions [0, end).
  fingerprint_bytes prefix_fingerprint(std::size_t end) const;
  fingerprint_bytes fingerprint(std::size_t begin, std::size_t end) const;
  // Calls `visit` for positions [begin, end) in order until it answers false.
  void iterate(std::size_t begin, std::size_t end,
               const std::function<bool(const timestamp_bytes&, std::size_t)>& visit) const;

private:
  struct entry {
    timestamp_bytes t;
    fingerprint_bytes fingerprint;
  };
  struct chunk {
    std::vector<entry> entries;
    fingerprint_bytes fingerprint{};
  };
  struct location {
    std::size_t chunk;
    std::size_t offset;
  };

  void rebuild_trees();
  void tree_add(std::size_t chunk, std::size_t count, const fingerprint_bytes& fingerprint);
  std::size_t count_before(std::size_t chunk) const;
  fingerprint_bytes fingerprint_before(std::size_t chunk) const;
  location locate(std::size_t position) const;
  std::size_t chunk_for(const timestamp_bytes& t) const;

  std::vector<chunk> chunks_;
  std::vector<std::size_t> count_tree_;
  std::vector<fingerprint_bytes> fingerprint_tree_;
  std::size_t size_ = 0;
};

}  // namespace sorbel::relay
