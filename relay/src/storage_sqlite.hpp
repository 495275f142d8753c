// The SQLite engine of the relay's storage: one file in WAL mode, written by
// one relay process.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "sqlite_checkpointer.hpp"
#include "storage.hpp"

namespace sorbel::relay {

class sqlite_storage final : public storage {
  struct opened {};

public:
  // Only `open_sqlite_storage` makes one; the tag keeps the constructor out of other hands.
  sqlite_storage(opened, sqlite3* db) : db_(db) {}
  static std::variant<std::unique_ptr<storage>, storage_error> open(const std::filesystem::path& folder);

  std::variant<std::optional<key_hash>, storage_error> owner_key(const owner_id& owner) override;
  std::optional<storage_error> register_key(const owner_id& owner, const key_hash& hash) override;
  write_result write_changes(const owner_id& owner, const std::vector<change>& changes, std::uint64_t quota) override;
  std::optional<bytes> read_change(const owner_id& owner, const timestamp_bytes& t) override;
  std::variant<std::vector<change>, storage_error> read_span(const owner_id& owner, const timestamp_bytes& first,
                                                            const timestamp_bytes& last) override;
  std::variant<std::vector<timestamp_bytes>, storage_error> load_timestamps(const owner_id& owner) override;
  std::variant<std::uint64_t, storage_error> owner_count() override;
  std::variant<std::uint64_t, storage_error> owner_bytes(const owner_id& owner) override;
  std::variant<std::uint64_t, storage_error> total_bytes() override;
  std::uint64_t stored_bytes(std::size_t size) const override;

private:
  struct closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  using statement = std::unique_ptr<sqlite3_stmt, finalizer>;

  std::optional<storage_error> prepare_all();
  // Brings a file of an earlier relay to this one's counting of stored bytes.
  std::optional<storage_error> upgrade();
  bool exec(const char* sql);
  storage_error error() const;

  std::unique_ptr<sqlite3, closer> db_;
  // Declared after the connection: it stops before the connection closes.
  std::unique_ptr<sqlite_checkpointer> checkpointer_;
  std::uint32_t page_size_ = 4096;
  statement select_key_, register_key_, insert_change_, select_bytes_, add_bytes_, read_change_, read_span_,
      load_timestamps_, count_owners_, total_bytes_, begin_, commit_, rollback_;
};

}  // namespace sorbel::relay
