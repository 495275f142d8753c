#include "stored_size.hpp"

namespace sorbel::relay {
namespace {

std::uint64_t varint_length(std::uint64_t v) {
  std::uint64_t n = 1;
  while (v >= 0x80 && n < 9) {
    v >>= 7;
    ++n;
  }
  return n;
}

std::uint64_t align8(std::uint64_t v) { return (v + 7) / 8 * 8; }

// B-tree pages split as keys of many owners arrive interleaved. Measured with
// devices' loads (the relay bench's stored-vs-counted figure), SQLite's leaf
// pages end about 88 % full, PostgreSQL's index leaves about 60 %.
constexpr std::uint64_t sqlite_leaf_fill = 88;
constexpr std::uint64_t postgres_index_fill = 60;

}  // namespace

std::uint64_t sqlite_stored_bytes(std::size_t size, std::uint32_t page_size) {
  const std::uint64_t u = page_size < 512 ? 4096 : page_size;
  const std::uint64_t n = size;
  // Record: its header (its own length, one serial type per column) then owner, timestamp, bytes.
  const std::uint64_t header = 1 + 1 + 1 + varint_length(13 + 2 * n);
  const std::uint64_t payload = header + 16 + 16 + n;
  // Index b-tree cells keep at most `most` bytes on the page, the rest on overflow pages.
  const std::uint64_t most = (u - 12) * 64 / 255 - 23;
  const std::uint64_t least = (u - 12) * 32 / 255 - 23;
  std::uint64_t local = payload;
  std::uint64_t overflow_pages = 0;
  if (payload > most) {
    const std::uint64_t k = least + (payload - least) % (u - 4);
    local = k <= most ? k : least;
    overflow_pages = (payload - local + u - 5) / (u - 4);
  }
  // The cell, its 2-byte pointer, and the overflow page number when there is one.
  const std::uint64_t cell = varint_length(payload) + local + (overflow_pages ? 4 : 0) + 2;
  // The page header's share: 8 of every page.
  const std::uint64_t on_leaf = cell * u / (u - 8);
  return on_leaf * 100 / sqlite_leaf_fill + overflow_pages * u;
}

std::uint64_t postgres_stored_bytes(std::size_t size) {
  const std::uint64_t n = size;
  constexpr std::uint64_t page = 8192, page_header = 24, item_pointer = 4;
  // Heap row: 23-byte header padded to 24, owner and timestamp as short varlenas
  // (1 + 16 each), seq aligned to 8, then bytes.
  const std::uint64_t fixed = align8(24 + 17 + 17) + 8;
  // Past about 2 KB a row moves its bytes out of line into TOAST chunks of 1996 bytes.
  constexpr std::uint64_t toast_at = 2032, chunk = 1996;
  std::uint64_t heap = 0, toast = 0;
  const std::uint64_t inline_row = align8(fixed + (n < 127 ? 1 + n : 4 + n));
  if (inline_row <= toast_at) {
    heap = inline_row + item_pointer;
  } else {
    heap = align8(fixed + 18) + item_pointer;
    const std::uint64_t chunks = (n + chunk - 1) / chunk;
    const std::uint64_t last = n - (chunks - 1) * chunk;
    // A chunk row: header, chunk id, sequence, data as a 4-byte varlena; four full ones fit a page.
    const std::uint64_t full_row = page / 4;
    const std::uint64_t last_row = align8(24 + 4 + 4 + 4 + last) + item_pointer;
    // Its index entry (chunk id, sequence): 16 bytes and a pointer.
    toast = (chunks - 1) * full_row + last_row + chunks * (16 + item_pointer) * 100 / postgres_index_fill;
  }
  heap = heap * page / (page - page_header);
  // Index entries: (owner, timestamp) 8 + 34 -> 48, (owner, seq) 8 + 17 -> 32 + 8.
  const std::uint64_t index = (48 + item_pointer + 40 + item_pointer) * page / (page - page_header - 16);
  return heap + toast + index * 100 / postgres_index_fill;
}

}  // namespace sorbel::relay
