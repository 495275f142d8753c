// What one stored change takes on disk in each engine: its row and its index
// entries as the engine lays them out, pages' slack included. The quotas count
// this instead of the change's own bytes, so that their totals hold on disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorbel::relay {

// A change of `size` bytes in the SQLite `changes` table (a table without
// rowid, keyed by the 16-byte owner id and timestamp) of pages of `page_size`.
std::uint64_t sqlite_stored_bytes(std::size_t size, std::uint32_t page_size);

// The same in PostgreSQL: the heap row, its TOAST chunks past the inline
// limit, and its entries in both indexes. The database's `relay_stored_bytes`
// computes the same, and is what the writes count there.
std::uint64_t postgres_stored_bytes(std::size_t size);

}  // namespace sorbel::relay
