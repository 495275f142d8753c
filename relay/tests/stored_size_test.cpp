// The quotas count what a change takes on disk: the count must stay close to
// the bytes each engine really uses, and files and databases of earlier relays,
// which counted the changes' own bytes, are counted again on upgrade.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <random>

#include "postgres_support.hpp"
#include "stored_size.hpp"
#include "test_support.hpp"

namespace sorbel::relay {
namespace {

using test::engine;
using test::temp_folder;

const owner_id an_owner = {0xc3, 0xa9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xff};

std::string scalar(const std::string& url, const std::string& sql) {
  pg_connection c(PQconnectdb(url.c_str()));
  PGresult* r = PQexec(c.get(), sql.c_str());
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "error: " + std::string(PQerrorMessage(c.get()));
  PQclear(r);
  return out;
}

// Sealed bytes are random: nothing an engine could compress.
bytes sealed(std::mt19937& random, std::size_t size) {
  bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// A mixed load as devices of several owners send it: three devices per owner
// whose clocks are minutes apart, requests of a few changes, sizes from the
// smallest sealed change to ones past each engine's inline limits (and exactly
// at them), and some requests sent twice after a lost answer.
std::uint64_t write_mixed_load(storage& s, std::size_t count) {
  std::mt19937 random(4107);
  const std::size_t edges[] = {25, 965, 966, 1956, 1957, 4093, 8200};
  std::uint64_t clocks[6][3];
  for (int o = 0; o < 6; ++o)
    for (int d = 0; d < 3; ++d) clocks[o][d] = 1'765'000'000'000 + static_cast<std::uint64_t>(d) * 240'000 - o * 7;
  std::uint64_t expected = 0;
  for (std::size_t done = 0; done < count;) {
    const int o = static_cast<int>(random() % 6), d = static_cast<int>(random() % 3);
    owner_id who{};
    who[0] = static_cast<std::uint8_t>(0x10 * o + 1);
    who[15] = 0xee;
    std::vector<change> changes;
    for (std::size_t i = 0, n = 1 + random() % 12; i < n && done < count; ++i, ++done) {
      const auto roll = random() % 100;
      const std::size_t size = roll < 45 ? 25 + random() % 40
                               : roll < 85 ? 65 + random() % 900
                               : roll < 95 ? edges[random() % std::size(edges)]
                                           : 2000 + random() % 9000;
      clocks[o][d] += 1 + random() % 900;
      changes.push_back({test::make_timestamp(clocks[o][d], static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(d + 1)),
                         sealed(random, size)});
      expected += s.stored_bytes(size);
    }
    EXPECT_EQ(s.write_changes(who, changes, 1ull << 40).outcome, write_outcome::written);
    if (random() % 10 == 0) {
      EXPECT_TRUE(s.write_changes(who, changes, 1ull << 40).inserted.empty());
    }
  }
  return expected;
}

class StoredBytes : public ::testing::TestWithParam<engine> {};

// Within a quarter of the bytes on disk either way, so that the documented
// totals hold: the SQLite file once its log is checkpointed into it, and
// PostgreSQL's tables with their indexes and TOAST.
TEST_P(StoredBytes, TheCountedQuotaIsWhatTheEngineStores) {
  temp_folder folder;
  const auto place = test::make_place(GetParam(), folder.path());
  SORBEL_SKIP_WITHOUT_POSTGRES(place);
  std::uint64_t counted = 0, expected = 0;
  {
    auto opened = test::open_place(*place);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<storage>>(opened));
    auto& s = *std::get<std::unique_ptr<storage>>(opened);
    expected = write_mixed_load(s, 12'000);
    counted = std::get<std::uint64_t>(s.total_bytes());
  }
  EXPECT_EQ(counted, expected);
  const double on_disk = GetParam() == engine::sqlite
                             ? static_cast<double>(std::filesystem::file_size(folder.path() / "relay.sqlite3"))
                             : std::stod(scalar(place->database, "select pg_total_relation_size('changes') + pg_total_relation_size('owners')"));
  const double ratio = on_disk / static_cast<double>(counted);
  EXPECT_GE(ratio, 0.75) << on_disk << " on disk, " << counted << " counted";
  EXPECT_LE(ratio, 1.25) << on_disk << " on disk, " << counted << " counted";
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredBytes, ::testing::Values(engine::sqlite, engine::postgres),
                         [](const auto& info) { return test::engine_name(info.param); });

// The database counts the writes of every process with its own function: it
// must give what this build counts, at every boundary of the row layout.
TEST(StoredBytesInPostgres, TheDatabaseCountsAsTheRelayDoes) {
  temp_folder folder;
  const auto place = test::make_place(engine::postgres, folder.path());
  SORBEL_SKIP_WITHOUT_POSTGRES(place);
  for (const std::size_t size : {0, 1, 25, 126, 127, 128, 1000, 1955, 1956, 1957, 1996, 3992, 3993, 5000, 65'536, 1'000'000}) {
    EXPECT_EQ(scalar(place->database, "select relay_stored_bytes(" + std::to_string(size) + ")"),
              std::to_string(postgres_stored_bytes(size)))
        << size;
  }
}

// A file written by a relay that counted the changes' own bytes: on opening,
// every owner is counted again as stored, once.
TEST(StoredBytesInSqlite, AnEarlierFileIsCountedAgainOnOpening) {
  temp_folder folder;
  std::mt19937 random(67);
  const std::size_t sizes[] = {25, 300, 966, 5000};
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "relay.sqlite3").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(raw,
                           "pragma journal_mode = wal;"
                           "create table owners (id blob primary key, key_hash blob, bytes integer not null default 0) without rowid;"
                           "create table changes (owner blob not null, timestamp blob not null, bytes blob not null,"
                           " primary key (owner, timestamp)) without rowid;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "insert into changes values (?1, ?2, ?3)", -1, &insert, nullptr), SQLITE_OK);
    std::uint64_t old_count = 0;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const auto t = test::make_timestamp(1000 + i);
      const bytes data = sealed(random, sizes[i]);
      sqlite3_bind_blob(insert, 1, an_owner.data(), 16, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, t.data(), 16, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
      old_count += sizes[i];
    }
    sqlite3_finalize(insert);
    sqlite3_stmt* owners = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "insert into owners (id, bytes) values (?1, ?2)", -1, &owners, nullptr), SQLITE_OK);
    sqlite3_bind_blob(owners, 1, an_owner.data(), 16, SQLITE_STATIC);
    sqlite3_bind_int64(owners, 2, static_cast<sqlite3_int64>(old_count));
    EXPECT_EQ(sqlite3_step(owners), SQLITE_DONE);
    sqlite3_finalize(owners);
  }
  std::uint64_t expected = 0;
  for (const auto size : sizes) expected += sqlite_stored_bytes(size, 4096);
  for (int opening = 0; opening < 2; ++opening) {
    auto opened = open_sqlite_storage(folder.path());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<storage>>(opened)) << std::get<storage_error>(opened).message;
    auto& s = *std::get<std::unique_ptr<storage>>(opened);
    EXPECT_EQ(std::get<std::uint64_t>(s.owner_bytes(an_owner)), expected);
    EXPECT_EQ(std::get<std::uint64_t>(s.total_bytes()), expected);
    if (opening == 0) {
      // A write after the upgrade adds its own count; the next opening keeps it.
      const std::vector<change> more{{test::make_timestamp(2000), sealed(random, 40)}};
      ASSERT_EQ(s.write_changes(an_owner, more, 1ull << 30).outcome, write_outcome::written);
      expected += sqlite_stored_bytes(40, 4096);
      EXPECT_EQ(std::get<std::uint64_t>(s.owner_bytes(an_owner)), expected);
    }
  }
}

// The layout's steps: past the inline limit a change costs whole pages more,
// and a change never counts less than its own bytes.
TEST(StoredBytesEstimate, FollowsEachEnginesLayout) {
  for (const std::size_t size : {0, 25, 500, 965, 966, 1956, 1957, 4093, 100'000, 1'000'000}) {
    EXPECT_GE(sqlite_stored_bytes(size, 4096), size + 32) << size;
    EXPECT_GE(postgres_stored_bytes(size), size + 32) << size;
  }
  // One byte past what a SQLite page keeps inline takes an overflow page.
  EXPECT_GE(sqlite_stored_bytes(966, 4096) - sqlite_stored_bytes(965, 4096), 3000u);
  // Larger pages keep more inline.
  EXPECT_LT(sqlite_stored_bytes(1500, 8192), sqlite_stored_bytes(1500, 4096));
}

}  // namespace
}  // namespace sorbel::relay
