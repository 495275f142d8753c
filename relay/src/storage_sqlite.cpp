/*
 * Stores owners and their changes in one SQLite file under a folder, creating the schema on every
 * open and recounting owners' bytes once if the file is older than `file_version`. Statements are
 * prepared once and run through `bound`, which resets them when the call ends. A write inserts the
 * changes, checks the owner's counted bytes against the quota and adds the new bytes, all in one
 * immediate transaction that any failure rolls back. The `owners.bytes` column holds the sum of
 * `stored_bytes` over the owner's changes, and quota checks, `owner_bytes` and `total_bytes` all
 * read that column.
 */
#include "storage_sqlite.hpp"

#include <algorithm>
#include <system_error>

#include "stored_size.hpp"

namespace sorbel::relay {
namespace {

// Resets a statement and clears its bindings when the scope ends, however it ends.
class bound {
public:
  // Does not own the statement. `ok_` keeps the first bind failure, so a later `step` returns
  // SQLITE_MISUSE instead of running with missing parameters.
  explicit bound(sqlite3_stmt* s) : s_(s) {}
  ~bound() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  bound(const bound&) = delete;
  bound& operator=(const bound&) = delete;
  bound& blob(int i, const void* data, std::size_t n) {
    // SQLite binds a null pointer as SQL NULL, so an empty blob gets a non-null pointer instead;
    // the `not null` columns then take it. SQLITE_STATIC means the caller's buffer must outlive
    // the step.
    ok_ = ok_ && sqlite3_bind_blob(s_, i, n ? data : "", static_cast<int>(n), SQLITE_STATIC) == SQLITE_OK;
    return *this;
  }
  bound& integer(int i, sqlite3_int64 v) {
    ok_ = ok_ && sqlite3_bind_int64(s_, i, v) == SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return ok_ ? sqlite3_step(s_) : SQLITE_MISUSE; }
  sqlite3_stmt* get() const { return s_; }

private:
  sqlite3_stmt* s_;
  bool ok_ = true;
};

// Runs on every open; the `if not exists` clauses make running it again a no-op.
constexpr const char* schema = R"sql(
pragma journal_mode = wal;
pragma synchronous = normal;
create table if not exists owners (
  id blob primary key,
  key_hash blob,
  bytes integer not null default 0
) without rowid;
create table if not exists changes (
  owner blob not null,
  timestamp blob not null,
  bytes blob not null,
  primary key (owner, timestamp)
) without rowid;
)sql";

// `user_version` 1: owners' bytes count what their changes take on disk
// (before: the changes' own bytes).
constexpr int file_version = 1;

}  // namespace

// The storage is built before `rc` is checked because SQLite usually returns a handle even when
// opening fails. The unique_ptr closes that handle, and `error()` reads its message.
std::variant<std::unique_ptr<storage>, storage_error> sqlite_storage::open(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return storage_error{"cannot create " + folder.string() + ": " + ec.message()};
  sqlite3* raw = nullptr;
  const auto path = (folder / "relay.sqlite3").string();
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto s = std::make_unique<sqlite_storage>(opened{}, raw);
  if (rc != SQLITE_OK) return s->error();
  // Waits up to 5 s for a lock held elsewhere instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(raw, 5000);
  if (!s->exec(schema)) return s->error();
  // Upgrading comes before preparing. The checkpointer starts last, once the file has its schema.
  if (auto failed = s->upgrade()) return *failed;
  if (auto failed = s->prepare_all()) return *failed;
  s->checkpointer_ = sqlite_checkpointer::start(raw, path);
  return std::unique_ptr<storage>(std::move(s));
}

// The page size is read first because `stored_bytes`, which the recount uses, depends on it.
// `begin immediate` takes the write lock before `user_version` is read, so two openers cannot both
// recount.
std::optional<storage_error> sqlite_storage::upgrade() {
  const auto scalar = [&](const char* sql) -> std::optional<sqlite3_int64> {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) return std::nullopt;
    const statement q(raw);
    if (sqlite3_step(q.get()) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(q.get(), 0);
  };
  const auto page = scalar("pragma page_size");
  if (!page) return error();
  page_size_ = static_cast<std::uint32_t>(*page);
  if (!exec("begin immediate")) return error();
  const auto version = scalar("pragma user_version");
  if (!version) {
    exec("rollback");
    return error();
  }
  // The file is already current; the commit only ends the transaction.
  if (*version >= file_version) return exec("commit") ? std::nullopt : std::optional(error());
  // Each owner's bytes counted again from its stored changes, in one transaction.
  const auto recount = [](sqlite3_context* context, int, sqlite3_value** args) {
    const auto* self = static_cast<const sqlite_storage*>(sqlite3_user_data(context));
    // Clamps a negative value to 0 before the cast to size_t.
    const auto size = static_cast<std::size_t>(std::max<sqlite3_int64>(0, sqlite3_value_int64(args[0])));
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(self->stored_bytes(size)));
  };
  // The `&&` chain stops at the first failing step, and the version is raised only in the
  // transaction that recounted.
  const bool done =
      sqlite3_create_function(db_.get(), "relay_stored_bytes", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this, recount, nullptr,
                              nullptr) == SQLITE_OK &&
      exec("update owners set bytes = coalesce((select sum(relay_stored_bytes(length(c.bytes))) from changes c "
           "where c.owner = owners.id), 0)") &&
      exec(("pragma user_version = " + std::to_string(file_version)).c_str()) && exec("commit");
  if (!done) {
    // The message is read before the rollback, which could replace it.
    const auto e = error();
    exec("rollback");
    return e;
  }
  return std::nullopt;
}

// Uses the page size read in `upgrade`, or 4096 until then.
std::uint64_t sqlite_storage::stored_bytes(std::size_t size) const { return sqlite_stored_bytes(size, page_size_); }

bool sqlite_storage::exec(const char* sql) { return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

storage_error sqlite_storage::error() const { return storage_error{db_ ? sqlite3_errmsg(db_.get()) : "no database"}; }

std::optional<storage_error> sqlite_storage::prepare_all() {
  // `register_key_` sets a hash only where none is stored. A second registration with another hash
  // succeeds but leaves the first one in place. `insert_change_` ignores a timestamp already
  // stored and keeps its old bytes.
  const std::pair<statement*, const char*> statements[] = {
      {&select_key_, "select key_hash from owners where id = ?1"},
      {&register_key_,
       "insert into owners (id, key_hash) values (?1, ?2) on conflict (id) do update set key_hash = excluded.key_hash "
       "where key_hash is null"},
      {&insert_change_, "insert or ignore into changes (owner, timestamp, bytes) values (?1, ?2, ?3)"},
      {&select_bytes_, "select bytes from owners where id = ?1"},
      {&add_bytes_,
       "insert into owners (id, bytes) values (?1, ?2) on conflict (id) do update set bytes = bytes + excluded.bytes"},
      {&read_change_, "select bytes from changes where owner = ?1 and timestamp = ?2"},
      {&read_span_,
       "select timestamp, bytes from changes where owner = ?1 and timestamp between ?2 and ?3 order by timestamp"},
      {&load_timestamps_, "select timestamp from changes where owner = ?1 order by timestamp"},
      {&count_owners_, "select count(*) from owners"},
      {&total_bytes_, "select coalesce(sum(bytes), 0) from owners"},
      {&begin_, "begin immediate"},
      {&commit_, "commit"},
      {&rollback_, "rollback"},
  };
  for (const auto& [target, sql] : statements) {
    sqlite3_stmt* raw = nullptr;
    // SQLITE_PREPARE_PERSISTENT hints that these statements live as long as the connection.
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) return error();
    target->reset(raw);
  }
  return std::nullopt;
}

std::variant<std::optional<key_hash>, storage_error> sqlite_storage::owner_key(const owner_id& owner) {
  bound q(select_key_.get());
  q.blob(1, owner.data(), owner.size());
  const int rc = q.step();
  // A missing row and a NULL hash both mean the owner has no key.
  if (rc == SQLITE_DONE) return std::optional<key_hash>{};
  if (rc != SQLITE_ROW) return error();
  if (sqlite3_column_type(q.get(), 0) == SQLITE_NULL) return std::optional<key_hash>{};
  // A blob of the wrong length is an error, because the copy below always reads `hash.size()`
  // bytes.
  if (sqlite3_column_bytes(q.get(), 0) != static_cast<int>(key_hash{}.size())) return storage_error{"stored key hash has the wrong length"};
  key_hash hash{};
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(q.get(), 0));
  std::copy_n(data, hash.size(), hash.begin());
  return std::optional<key_hash>{hash};
}

std::optional<storage_error> sqlite_storage::register_key(const owner_id& owner, const key_hash& hash) {
  bound q(register_key_.get());
  q.blob(1, owner.data(), owner.size()).blob(2, hash.data(), hash.size());
  if (q.step() != SQLITE_DONE) return error();
  return std::nullopt;
}

// Example: the owner has 1000 counted bytes and the new changes add 300 under a quota of 1200.
// Since 1300 > 1200, everything is rolled back. A total equal to the quota is written. If `begin`
// fails, the default `write_result` is returned untouched.
write_result sqlite_storage::write_changes(const owner_id& owner, const std::vector<change>& changes, std::uint64_t quota) {
  write_result result;
  if (bound(begin_.get()).step() != SQLITE_DONE) return result;
  // The rollback undoes this call's inserts, and `inserted` is cleared so the caller sees nothing
  // stored.
  const auto fail = [&](write_outcome outcome) {
    bound(rollback_.get()).step();
    result.outcome = outcome;
    result.inserted.clear();
    return result;
  };
  std::uint64_t added = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    bound q(insert_change_.get());
    q.blob(1, owner.data(), owner.size())
        .blob(2, changes[i].timestamp.data(), changes[i].timestamp.size())
        .blob(3, changes[i].data.data(), changes[i].data.size());
    if (q.step() != SQLITE_DONE) return fail(write_outcome::failed);
    // A change count of 0 means the timestamp was already stored. Only new rows are reported and
    // charged against the quota.
    if (sqlite3_changes(db_.get()) > 0) {
      result.inserted.push_back(i);
      added += stored_bytes(changes[i].data.size());
    }
  }
  // Read inside the immediate transaction, so no other writer can change the count between this
  // check and the addition.
  std::uint64_t stored = 0;
  {
    bound q(select_bytes_.get());
    q.blob(1, owner.data(), owner.size());
    const int rc = q.step();
    if (rc == SQLITE_ROW) stored = static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 0));
    else if (rc != SQLITE_DONE) return fail(write_outcome::failed);
  }
  if (stored + added > quota) return fail(write_outcome::quota_exceeded);
  // When every change was a duplicate, no owner row is created or touched. Otherwise the upsert
  // creates the row for a new owner.
  if (added > 0) {
    bound q(add_bytes_.get());
    q.blob(1, owner.data(), owner.size()).integer(2, static_cast<sqlite3_int64>(added));
    if (q.step() != SQLITE_DONE) return fail(write_outcome::failed);
  }
  if (bound(commit_.get()).step() != SQLITE_DONE) return fail(write_outcome::failed);
  result.outcome = write_outcome::written;
  return result;
}

// A missing change and a failed step both give nullopt.
std::optional<bytes> sqlite_storage::read_change(const owner_id& owner, const timestamp_bytes& t) {
  bound q(read_change_.get());
  q.blob(1, owner.data(), owner.size()).blob(2, t.data(), t.size());
  if (q.step() != SQLITE_ROW) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(q.get(), 0));
  const int n = sqlite3_column_bytes(q.get(), 0);
  return bytes(data, data + n);
}

std::variant<std::vector<change>, storage_error> sqlite_storage::read_span(const owner_id& owner,
                                                                          const timestamp_bytes& first,
                                                                          const timestamp_bytes& last) {
  bound q(read_span_.get());
  q.blob(1, owner.data(), owner.size()).blob(2, first.data(), first.size()).blob(3, last.data(), last.size());
  std::vector<change> out;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    // Checked before the copy, which always reads 16 bytes for the timestamp.
    if (sqlite3_column_bytes(q.get(), 0) != 16) return storage_error{"stored timestamp has the wrong length"};
    auto& c = out.emplace_back();
    std::copy_n(static_cast<const std::uint8_t*>(sqlite3_column_blob(q.get(), 0)), c.timestamp.size(), c.timestamp.begin());
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(q.get(), 1));
    c.data.assign(data, data + sqlite3_column_bytes(q.get(), 1));
  }
  // The loop ends on any non-row result; only SQLITE_DONE means every row was read.
  if (rc != SQLITE_DONE) return error();
  return out;
}

std::variant<std::vector<timestamp_bytes>, storage_error> sqlite_storage::load_timestamps(const owner_id& owner) {
  bound q(load_timestamps_.get());
  q.blob(1, owner.data(), owner.size());
  std::vector<timestamp_bytes> out;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    if (sqlite3_column_bytes(q.get(), 0) != 16) return storage_error{"stored timestamp has the wrong length"};
    timestamp_bytes t{};
    std::copy_n(static_cast<const std::uint8_t*>(sqlite3_column_blob(q.get(), 0)), t.size(), t.begin());
    out.push_back(t);
  }
  if (rc != SQLITE_DONE) return error();
  return out;
}

std::variant<std::uint64_t, storage_error> sqlite_storage::total_bytes() {
  bound q(total_bytes_.get());
  if (q.step() != SQLITE_ROW) return error();
  return static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 0));
}

std::variant<std::uint64_t, storage_error> sqlite_storage::owner_bytes(const owner_id& owner) {
  bound q(select_bytes_.get());
  q.blob(1, owner.data(), owner.size());
  const int rc = q.step();
  // An owner with no row has stored nothing, so it counts 0.
  if (rc == SQLITE_DONE) return std::uint64_t{0};
  if (rc != SQLITE_ROW) return error();
  return static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 0));
}

std::variant<std::uint64_t, storage_error> sqlite_storage::owner_count() {
  bound q(count_owners_.get());
  if (q.step() != SQLITE_ROW) return error();
  return static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 0));
}

std::variant<std::unique_ptr<storage>, storage_error> open_sqlite_storage(const std::filesystem::path& folder) {
  return sqlite_storage::open(folder);
}

}  // namespace sorbel::relay
