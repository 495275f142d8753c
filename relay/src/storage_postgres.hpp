// The PostgreSQL engine of the relay's storage, shared by any number of relay
// processes. Every table is keyed by the owner id first; the writes of one
// request are one transaction that holds the owner's row lock, so two
// processes writing one owner at once queue behind each other. Each stored
// change gets the owner's next sequence numbers, and the commit notifies the
// owner's channel with the origin process and the new range of numbers.
#pragma once

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "storage.hpp"

namespace sorbel::relay {

// The schema this build reads and writes; `migrate_postgres` brings a database to it.
inline constexpr int postgres_schema_version = 3;

struct pg_connection_closer {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using pg_connection = std::unique_ptr<PGconn, pg_connection_closer>;

// A connection, or the reason there is none (without the address, which may hold a password).
std::variant<pg_connection, storage_error> pg_connect(const std::string& url);

// The channel that carries an owner's new changes.
std::string owner_channel(const owner_id& owner);

// A range of an owner's sequence numbers, inclusive.
struct sequence_range {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// What a notification on an owner's channel says.
struct change_notice {
  std::string origin;
  sequence_range range;
};
std::optional<change_notice> parse_notice(std::string_view payload);

// One request's changes in a batch of writes.
struct write_call {
  owner_id owner;
  const std::vector<change>* changes;
};

class postgres_storage final : public storage {
  struct opened {};

public:
  postgres_storage(opened, pg_connection connection, std::string url, std::string origin)
      : connection_(std::move(connection)), url_(std::move(url)), origin_(std::move(origin)) {}
  // Refuses a database whose schema is missing or of another version.
  static std::variant<std::unique_ptr<postgres_storage>, storage_error> open(const std::string& url, std::string origin);

  std::variant<std::optional<key_hash>, storage_error> owner_key(const owner_id& owner) override;
  std::optional<storage_error> register_key(const owner_id& owner, const key_hash& hash) override;
  write_result write_changes(const owner_id& owner, const std::vector<change>& changes, std::uint64_t quota) override;
  // Several requests' writes in one transaction, each whole or not at all, as
  // `write_changes` would write them one after another; results in the same order.
  std::vector<write_result> write_batch(const std::vector<write_call>& calls, std::uint64_t quota);
  std::optional<bytes> read_change(const owner_id& owner, const timestamp_bytes& t) override;
  std::variant<std::vector<change>, storage_error> read_span(const owner_id& owner, const timestamp_bytes& first,
                                                            const timestamp_bytes& last) override;
  std::variant<std::vector<timestamp_bytes>, storage_error> load_timestamps(const owner_id& owner) override;
  std::variant<std::uint64_t, storage_error> owner_count() override;
  std::variant<std::uint64_t, storage_error> owner_bytes(const owner_id& owner) override;
  std::variant<std::uint64_t, storage_error> total_bytes() override;

  // The owner's changes numbered within any of `ranges`, ascending by timestamp.
  std::variant<std::vector<change>, storage_error> read_ranges(const owner_id& owner, const std::vector<sequence_range>& ranges);
  // The last sequence number given to the owner's changes (0 before the first).
  std::variant<std::uint64_t, storage_error> owner_seq(const owner_id& owner);
  const std::string& origin() const { return origin_; }
  // For tests: the next run of the named statement loses its answer, and its
  // connection with it, after the server has done the work.
  void lose_answer_of(const char* statement) { lose_answer_of_ = statement; }
  // The relay's total quota, checked in the write's transaction against what
  // every process stored; 0 for none.
  // Of it, `reserve` only owners that hold data already may fill.
  void set_total_quota(std::uint64_t bytes, std::uint64_t reserve = 0) {
    total_quota_ = bytes;
    total_reserve_ = std::min(reserve, bytes);
    counts_total_ = true;
  }
  bool counts_total_quota() const override { return counts_total_; }
  std::uint64_t stored_bytes(std::size_t size) const override;

private:
  struct result_clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  using result = std::unique_ptr<PGresult, result_clear>;
  struct param {
    const char* data;
    int length;
  };

  std::optional<storage_error> prepare_all();
  // Runs a prepared statement with binary parameters and results; a broken
  // connection is reopened and the statement tried once more.
  result run(const char* name, std::initializer_list<param> params);
  storage_error error(const PGresult* r) const;
  // After a write that was tried again: adds to `into` those of the changes
  // (positions `order`) stored with the very bytes sent.
  void stored_as_sent(const owner_id& owner, const std::vector<change>& changes, const std::vector<std::size_t>& order,
                      std::set<timestamp_bytes>& into);

  pg_connection connection_;
  std::string url_;
  std::string origin_;
  std::uint64_t total_quota_ = 0;
  std::uint64_t total_reserve_ = 0;
  bool counts_total_ = false;
  // The last run reopened the connection and ran its statement again.
  bool retried_ = false;
  const char* lose_answer_of_ = nullptr;
};

// Creates the schema or upgrades it to `postgres_schema_version` (or to an
// earlier version `to`, for tests of upgrades); safe to run from several
// processes at once.
std::optional<storage_error> migrate_postgres(const std::string& url, int to = postgres_schema_version);

bool is_postgres_url(std::string_view database);

}  // namespace sorbel::relay
