// The relay's database: every owner's registered write-key hash and stored
// byte count, and every change it was sent, in one SQLite file in WAL mode.
#pragma once

#include <sqlite3.h>

#include <array>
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

enum class write_outcome { written, quota_exceeded, failed };

struct write_result {
  write_outcome outcome = write_outcome::failed;
  // Indexes into the changes given, of those not stored before.
  std::vector<std::size_t> inserted;
};

class storage {
  struct opened {};

public:
  // Only `open` makes one; the tag keeps the constructor out of other hands.
  storage(opened, sqlite3* db) : db_(db) {}
  // Creates the folder and the tables when they are missing.
  static std::variant<std::unique_ptr<storage>, storage_error> open(const std::filesystem::path& folder);

  // The registered hash, none when no key was registered, or an error.
  std::variant<std::optional<key_hash>, storage_error> owner_key(const owner_id& owner);
  // Registers the hash unless one is registered already.
  std::optional<storage_error> register_key(const owner_id& owner, const key_hash& hash);

  // In one transaction; a timestamp stored before keeps its first bytes. Over
  // `quota` stored bytes for the owner, nothing is written.
  write_result write_changes(const owner_id& owner, const std::vector<change>& changes, std::uint64_t quota);

  std::optional<bytes> read_change(const owner_id& owner, const timestamp_bytes& t);
  std::variant<std::vector<timestamp_bytes>, storage_error> load_timestamps(const owner_id& owner);
  std::variant<std::uint64_t, storage_error> owner_count();
  // Stored bytes of every owner together, as the per-owner quota counts them.
  std::variant<std::uint64_t, storage_error> total_bytes();

private:
  struct closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  using statement = std::unique_ptr<sqlite3_stmt, finalizer>;

  std::optional<storage_error> prepare_all();
  bool exec(const char* sql);
  storage_error error() const;

  std::unique_ptr<sqlite3, closer> db_;
  statement select_key_, register_key_, insert_change_, select_bytes_, add_bytes_, read_change_,
      load_timestamps_, count_owners_, total_bytes_, begin_, commit_, rollback_;
};

}  // namespace sorbel::relay
