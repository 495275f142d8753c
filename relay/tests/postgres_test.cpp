// What only the PostgreSQL engine has to get right: its schema's creation and
// upgrades, writes of one owner from several connections at once, and the
// announcements of new changes that other relay processes read.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "postgres_support.hpp"
#include "stored_size.hpp"
#include "test_support.hpp"

namespace sorbel::relay {
namespace {

using namespace test;

const owner_id owner = array_from_hex<16>("5b1c0d2e3f405162738495a6b7c8d9ea");

std::string exec_scalar(const std::string& url, const std::string& sql) {
  pg_connection c(PQconnectdb(url.c_str()));
  PGresult* r = PQexec(c.get(), sql.c_str());
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0) : PQresultErrorMessage(r);
  PQclear(r);
  return out;
}

std::unique_ptr<postgres_storage> open_pg(const std::string& url, const std::string& origin = "test") {
  auto opened = postgres_storage::open(url, origin);
  if (auto* e = std::get_if<storage_error>(&opened)) ADD_FAILURE() << e->message;
  return std::holds_alternative<storage_error>(opened) ? nullptr : std::move(std::get<std::unique_ptr<postgres_storage>>(opened));
}

class Postgres : public ::testing::Test {
protected:
  void SetUp() override {
    pg_ = postgres_server::shared();
    if (!pg_) GTEST_SKIP() << "skipped: " << postgres_server::why_absent();
    url_ = pg_->fresh_database();
  }
  postgres_server* pg_ = nullptr;
  std::string url_;
};

TEST_F(Postgres, SchemaIsCreatedByMigrateOnlyAndOnce) {
  auto before = postgres_storage::open(url_, "x");
  ASSERT_TRUE(std::holds_alternative<storage_error>(before));
  EXPECT_NE(std::get<storage_error>(before).message.find("--migrate"), std::string::npos);
  // Several relays may start their migration at once.
  std::vector<std::optional<storage_error>> results(3);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = migrate_postgres(url_); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_FALSE(r) << r->message;
  EXPECT_FALSE(migrate_postgres(url_));
  EXPECT_EQ(exec_scalar(url_, "select count(*) || ' ' || max(version) from relay_schema"), "1 " + std::to_string(postgres_schema_version));
  EXPECT_TRUE(open_pg(url_));
}

TEST_F(Postgres, ANewerSchemaIsLeftAlone) {
  ASSERT_FALSE(migrate_postgres(url_));
  exec_scalar(url_, "update relay_schema set version = version + 1 returning version");
  const auto refused = migrate_postgres(url_);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message.find("newer"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<storage_error>(postgres_storage::open(url_, "x")));
}

// An upgrade counts what the owners stored before it into the total, and the
// previous version's write, which its processes use until they are replaced,
// keeps the total too.
TEST_F(Postgres, AnUpgradeCarriesTheStoredBytesIntoTheTotal) {
  ASSERT_FALSE(migrate_postgres(url_, 1));
  const auto old_write = [&](const char* owner_hex, const char* timestamp_hex) {
    return exec_scalar(url_, std::string("select cardinality(relay_write('\\x") + owner_hex + "', array['\\x" + timestamp_hex +
                                 "'::bytea], array['\\x0102030405'::bytea], 1000, 'old'))");
  };
  EXPECT_EQ(old_write("01000000000000000000000000000000", "00000000000000000000000000000001"), "1");
  EXPECT_EQ(old_write("02000000000000000000000000000000", "00000000000000000000000000000001"), "1");
  ASSERT_FALSE(migrate_postgres(url_));
  EXPECT_EQ(exec_scalar(url_, "select version from relay_schema"), std::to_string(postgres_schema_version));
  // Counted again as stored: two changes of five bytes each.
  const std::uint64_t one = postgres_stored_bytes(5);
  EXPECT_EQ(exec_scalar(url_, "select sum(bytes) from relay_totals"), std::to_string(2 * one));
  EXPECT_EQ(old_write("41000000000000000000000000000000", "00000000000000000000000000000001"), "1");
  EXPECT_EQ(exec_scalar(url_, "select sum(bytes) from relay_totals"), std::to_string(3 * one));
  EXPECT_EQ(exec_scalar(url_, "select sum(bytes) from owners"), std::to_string(3 * one));
}

// A database of the schema before this one, written through its batch
// function (which counted the changes' own bytes): the upgrade counts every
// owner and the total again as stored, and a process of that version still
// running during the upgrade writes through the same counting.
TEST_F(Postgres, AnUpgradeFromTheLastSchemaCountsWhatIsStoredAgain) {
  ASSERT_FALSE(migrate_postgres(url_, 2));
  const auto old_batch = [&](const char* owner_hex, const char* timestamp_hex, int length) {
    return exec_scalar(url_, std::string("select outcome from relay_write_batch(array['\\x") + owner_hex +
                                 "'::bytea], array[1], array['\\x" + timestamp_hex + "'::bytea], array[gen_random_bytes_or(" +
                                 std::to_string(length) + ")], 1000000, 1000000, 'old')");
  };
  exec_scalar(url_, "create function gen_random_bytes_or(n integer) returns bytea language sql as "
                    "$$ select decode(string_agg(lpad(to_hex((random() * 255)::int), 2, '0'), ''), 'hex') from generate_series(1, n) $$");
  EXPECT_EQ(old_batch("01000000000000000000000000000000", "00000000000000000000000000000001", 25), "0");
  EXPECT_EQ(old_batch("01000000000000000000000000000000", "00000000000000000000000000000002", 3000), "0");
  EXPECT_EQ(old_batch("c2000000000000000000000000000000", "00000000000000000000000000000001", 400), "0");
  EXPECT_EQ(exec_scalar(url_, "select sum(bytes) from relay_totals"), "3425");
  ASSERT_FALSE(migrate_postgres(url_));
  const std::uint64_t first = postgres_stored_bytes(25) + postgres_stored_bytes(3000), second = postgres_stored_bytes(400);
  EXPECT_EQ(exec_scalar(url_, "select bytes from owners where get_byte(id, 0) = 1"), std::to_string(first));
  EXPECT_EQ(exec_scalar(url_, "select sum(bytes) from relay_totals"), std::to_string(first + second));
  EXPECT_EQ(old_batch("c2000000000000000000000000000000", "00000000000000000000000000000002", 10), "0");
  EXPECT_EQ(exec_scalar(url_, "select sum(bytes) from relay_totals"), std::to_string(first + second + postgres_stored_bytes(10)));
  auto s = open_pg(url_);
  ASSERT_TRUE(s);
  EXPECT_EQ(std::get<std::uint64_t>(s->total_bytes()), first + second + postgres_stored_bytes(10));
}

TEST_F(Postgres, AnUnreachableServerIsAnErrorWithoutTheAddress) {
  auto opened = postgres_storage::open("postgresql://relay:hunter2@127.0.0.1:1/none?connect_timeout=2", "x");
  ASSERT_TRUE(std::holds_alternative<storage_error>(opened));
  EXPECT_EQ(std::get<storage_error>(opened).message.find("hunter2"), std::string::npos);
}

// Two connections, as two relay processes, write one owner at once: every
// change lands once, the stored bytes are counted once, the quota holds and
// the announced ranges cover exactly what was stored.
TEST_F(Postgres, ConcurrentWritersOfOneOwnerNeitherLoseNorDoubleCount) {
  ASSERT_FALSE(migrate_postgres(url_));
  auto a = open_pg(url_, "a"), b = open_pg(url_, "b");
  ASSERT_TRUE(a && b);
  pg_connection listener(PQconnectdb(url_.c_str()));
  PQclear(PQexec(listener.get(), ("listen \"" + owner_channel(owner) + "\"").c_str()));

  constexpr std::size_t length = 50;
  const std::size_t change_bytes = postgres_stored_bytes(framed_change(length).size());
  // Room for 150 changes; the writers offer 200 distinct ones, half of them twice.
  const std::uint64_t quota = 150 * change_bytes;
  std::atomic<std::size_t> accepted{0}, refused{0};
  const auto writer = [&](storage& s, std::uint64_t offset, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i) {
      // Each writer sends its own timestamp and one the other writer sends too.
      const std::vector<change> batch{{make_timestamp(1000 + offset + i), framed_change(length)},
                                      {make_timestamp(5000 + i), framed_change(length, static_cast<std::uint8_t>(offset))}};
      const write_result r = s.write_changes(owner, batch, quota);
      if (r.outcome == write_outcome::written) accepted += r.inserted.size();
      else if (r.outcome == write_outcome::quota_exceeded) ++refused;
      else ADD_FAILURE() << "write failed";
    }
  };
  // One request of each first, so that both are announced however the threads run.
  writer(*a, 0, 0, 1);
  writer(*b, 100'000, 0, 1);
  std::thread ta([&] { writer(*a, 0, 1, 100); }), tb([&] { writer(*b, 100'000, 1, 100); });
  ta.join();
  tb.join();

  const auto stored = std::get<std::vector<timestamp_bytes>>(a->load_timestamps(owner));
  EXPECT_EQ(stored.size(), accepted.load());
  EXPECT_LE(stored.size() * change_bytes, quota);
  EXPECT_GT(refused.load(), 0u);
  EXPECT_EQ(exec_scalar(url_, "select bytes from owners"), std::to_string(stored.size() * change_bytes));
  EXPECT_EQ(exec_scalar(url_, "select sum(relay_stored_bytes(octet_length(bytes))) from changes"),
            std::to_string(stored.size() * change_bytes));

  // Reading every announced range gives back each stored change once.
  std::multiset<timestamp_bytes> announced;
  std::set<std::string> origins;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (announced.size() < stored.size() && std::chrono::steady_clock::now() < deadline) {
    PQconsumeInput(listener.get());
    while (PGnotify* n = PQnotifies(listener.get())) {
      const auto notice = parse_notice(n->extra);
      PQfreemem(n);
      ASSERT_TRUE(notice);
      origins.insert(notice->origin);
      const auto read = a->read_ranges(owner, {notice->range});
      for (const auto& c : std::get<std::vector<change>>(read)) announced.insert(c.timestamp);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(announced, std::multiset<timestamp_bytes>(stored.begin(), stored.end()));
  EXPECT_EQ(origins, (std::set<std::string>{"a", "b"}));
}

// Several requests in one transaction: each is written whole or not at all,
// in order, as if written one after another.
TEST_F(Postgres, ABatchWritesEachRequestWholeOrNotAtAll) {
  ASSERT_FALSE(migrate_postgres(url_));
  auto s = open_pg(url_);
  ASSERT_TRUE(s);
  owner_id other = owner;
  other[0] ^= 0xff;
  const std::size_t size = postgres_stored_bytes(framed_change(40).size());
  const std::vector<change> first{{make_timestamp(1), framed_change(40, 1)}, {make_timestamp(2), framed_change(40, 2)}};
  // Over the owner's quota of two changes: neither of these is stored.
  const std::vector<change> over{{make_timestamp(2), framed_change(40, 9)}, {make_timestamp(3), framed_change(40, 3)}};
  const std::vector<change> elsewhere{{make_timestamp(1), framed_change(40, 4)}};
  const std::vector<change> again{{make_timestamp(2), framed_change(40, 8)}};
  const auto results = s->write_batch({{owner, &first}, {owner, &over}, {other, &elsewhere}, {owner, &again}}, 2 * size);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].outcome, write_outcome::written);
  EXPECT_EQ(results[0].inserted, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(results[1].outcome, write_outcome::quota_exceeded);
  EXPECT_EQ(results[2].outcome, write_outcome::written);
  EXPECT_EQ(results[2].inserted, (std::vector<std::size_t>{0}));
  EXPECT_EQ(results[3].outcome, write_outcome::written);
  EXPECT_TRUE(results[3].inserted.empty());

  EXPECT_EQ(std::get<std::vector<timestamp_bytes>>(s->load_timestamps(owner)), (std::vector<timestamp_bytes>{make_timestamp(1), make_timestamp(2)}));
  EXPECT_EQ(s->read_change(owner, make_timestamp(2)), first[1].data);
  EXPECT_EQ(s->read_change(other, make_timestamp(1)), elsewhere[0].data);
  EXPECT_EQ(std::get<std::uint64_t>(s->total_bytes()), 3 * size);
  // The sequence numbers announced for the owner cover exactly what it holds.
  const auto announced = std::get<std::vector<change>>(s->read_ranges(owner, {{1, std::get<std::uint64_t>(s->owner_seq(owner))}}));
  EXPECT_EQ(announced.size(), 2u);
}

// Two connections, as two relay processes, each hold the relay's total quota
// against what both stored, counted once.
TEST_F(Postgres, TheTotalQuotaCountsTheWritesOfEveryProcessOnce) {
  ASSERT_FALSE(migrate_postgres(url_));
  auto a = open_pg(url_, "a"), b = open_pg(url_, "b");
  ASSERT_TRUE(a && b);
  const std::size_t size = postgres_stored_bytes(framed_change(100).size());
  a->set_total_quota(3 * size);
  b->set_total_quota(3 * size);
  const auto one = [&](std::uint8_t who, std::uint64_t millis) {
    owner_id o = owner;
    o[0] = who;
    return std::pair{o, std::vector<change>{{make_timestamp(millis), framed_change(100, who)}}};
  };
  const std::uint64_t roomy = 1'000'000;
  const auto [o1, c1] = one(1, 1);
  const auto [o2, c2] = one(2, 2);
  const auto [o3, c3] = one(3, 3);
  EXPECT_EQ(a->write_changes(o1, c1, roomy).outcome, write_outcome::written);
  EXPECT_EQ(b->write_changes(o2, c2, roomy).outcome, write_outcome::written);
  // What is stored already adds nothing, so it is no reason to refuse.
  const auto repeated = b->write_changes(o1, c1, roomy);
  EXPECT_EQ(repeated.outcome, write_outcome::written);
  EXPECT_TRUE(repeated.inserted.empty());
  EXPECT_EQ(a->write_changes(o3, c3, roomy).outcome, write_outcome::written);
  const auto [o4, c4] = one(4, 4);
  EXPECT_EQ(b->write_changes(o4, c4, roomy).outcome, write_outcome::total_quota_exceeded);
  EXPECT_EQ(a->write_changes(o4, c4, roomy).outcome, write_outcome::total_quota_exceeded);
  EXPECT_TRUE(std::get<std::vector<timestamp_bytes>>(a->load_timestamps(o4)).empty());
  EXPECT_EQ(exec_scalar(url_, "select sum(bytes) from relay_totals"), std::to_string(3 * size));
  EXPECT_EQ(std::get<std::uint64_t>(b->total_bytes()), 3 * size);
}

// The connection drops after the server committed a write but before its
// answer came: the write is run again on a new connection, finds its changes
// stored, and still reports them as this write's own (the devices subscribed
// here hear of them only so), but not a timestamp stored before with other bytes.
TEST_F(Postgres, AWriteRetriedAfterItsCommitReportsWhatItStored) {
  ASSERT_FALSE(migrate_postgres(url_));
  auto s = open_pg(url_);
  ASSERT_TRUE(s);
  const change earlier{make_timestamp(5, 0, 3), framed_change(24, 7)};
  ASSERT_EQ(s->write_changes(owner, {earlier}, 1'000'000).inserted.size(), 1u);
  const std::uint64_t seq_before = std::get<std::uint64_t>(s->owner_seq(owner));

  // The same timestamp as `earlier` with other bytes, a repeat within the request, and new ones.
  const std::vector<change> sent{{make_timestamp(9), framed_change(30, 1)},
                                 {make_timestamp(5, 0, 3), framed_change(24, 8)},
                                 {make_timestamp(7), framed_change(1, 2)},
                                 {make_timestamp(9), framed_change(30, 9)}};
  s->lose_answer_of("write");
  const write_result r = s->write_changes(owner, sent, 1'000'000);
  EXPECT_EQ(r.outcome, write_outcome::written);
  EXPECT_EQ(r.inserted, (std::vector<std::size_t>{0, 2}));

  // Stored once, numbered once, and the first bytes of each timestamp kept.
  auto fresh = open_pg(url_);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(std::get<std::vector<timestamp_bytes>>(fresh->load_timestamps(owner)),
            (std::vector<timestamp_bytes>{make_timestamp(5, 0, 3), make_timestamp(7), make_timestamp(9)}));
  EXPECT_EQ(fresh->read_change(owner, make_timestamp(9)), sent[0].data);
  EXPECT_EQ(fresh->read_change(owner, make_timestamp(5, 0, 3)), earlier.data);
  const auto numbered = std::get<std::vector<change>>(fresh->read_ranges(owner, {{seq_before + 1, std::get<std::uint64_t>(fresh->owner_seq(owner))}}));
  EXPECT_EQ(numbered.size(), 2u);

  // Without a lost answer, a repeat is nobody's news.
  const write_result repeat = s->write_changes(owner, sent, 1'000'000);
  EXPECT_EQ(repeat.outcome, write_outcome::written);
  EXPECT_TRUE(repeat.inserted.empty());
}

TEST(ChangeNotice, ReadsOnlyWellFormedPayloads) {
  const auto ok = parse_notice("9f3a 12 40");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->origin, "9f3a");
  EXPECT_EQ(ok->range.first, 12u);
  EXPECT_EQ(ok->range.last, 40u);
  for (const char* bad : {"", "9f3a", "9f3a 12", "9f3a 40 12", "9f3a 1 x", "9f3a -1 2", "9f3a 1 2 3"}) EXPECT_FALSE(parse_notice(bad)) << bad;
}

}  // namespace
}  // namespace sorbel::relay
