// The relay's database: every owner's registered write-key hash and stored
// byte count, and every change it was sent. Two engines stand behind it: one
// SQLite file for a relay on its own, and PostgreSQL for many relay processes
// that share their owners.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec.hpp"

namespace sorbel::relay {

using key_hash = std::array<std::uint8_t, 32>;

struct storage_error {
  std::string message;
};

enum class write_outcome { written, quota_exceeded, total_quota_exceeded, failed };

struct write_result {
  write_outcome outcome = write_outcome::failed;
  // Indexes into the changes given, of those not stored before.
  std::vector<std::size_t> inserted;
};

class storage {
public:
  virtual ~storage() = default;

  // The registered hash, none when no key was registered, or an error.
  virtual std::variant<std::optional<key_hash>, storage_error> owner_key(const owner_id& owner) = 0;
  // Registers the hash unless one is registered already.
  virtual std::optional<storage_error> register_key(const owner_id& owner, const key_hash& hash) = 0;

  // In one transaction; a timestamp stored before keeps its first bytes. Over
  // `quota` stored bytes for the owner (each change counted as `stored_bytes`), nothing is written.
  virtual write_result write_changes(const owner_id& owner, const std::vector<change>& changes, std::uint64_t quota) = 0;

  virtual std::optional<bytes> read_change(const owner_id& owner, const timestamp_bytes& t) = 0;
  // Every stored change of the owner from `first` to `last` (both included),
  // ascending: an answer reads its changes with one query per slice.
  virtual std::variant<std::vector<change>, storage_error> read_span(const owner_id& owner, const timestamp_bytes& first,
                                                                    const timestamp_bytes& last) = 0;
  virtual std::variant<std::vector<timestamp_bytes>, storage_error> load_timestamps(const owner_id& owner) = 0;
  virtual std::variant<std::uint64_t, storage_error> owner_count() = 0;
  // The owner's stored bytes, as the quota counts them (0 for an owner unknown).
  virtual std::variant<std::uint64_t, storage_error> owner_bytes(const owner_id& owner) = 0;
  // Stored bytes of every owner together, as the per-owner quota counts them.
  virtual std::variant<std::uint64_t, storage_error> total_bytes() = 0;
  // Whether the writes themselves hold the relay's total quota (over every
  // process that shares the storage); otherwise the caller counts it.
  virtual bool counts_total_quota() const { return false; }
  // What the quotas count for one stored change of `size` bytes: what its row
  // and index entries take on disk in this engine.
  virtual std::uint64_t stored_bytes(std::size_t size) const = 0;
};

// The SQLite file `relay.sqlite3` in `folder`; the folder and the tables are
// created when missing.
std::variant<std::unique_ptr<storage>, storage_error> open_sqlite_storage(const std::filesystem::path& folder);

}  // namespace sorbel::relay
