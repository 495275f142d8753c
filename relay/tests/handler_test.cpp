// The request handler without sockets: fake peers, a real database in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <future>

#include "owner_workers.hpp"
#include "request_handler.hpp"
#include "postgres_support.hpp"
#include "stored_size.hpp"
#include "test_support.hpp"

namespace sorbel::relay {
namespace {

using namespace test;

const owner_id owner = array_from_hex<16>("a4617d91226fcbe89e699167fcc79cb1");
const write_key key_a = array_from_hex<16>("0102030405060708090a0b0c0d0e0f10");
const write_key key_b = array_from_hex<16>("f102030405060708090a0b0c0d0e0f10");

struct request_spec {
  std::optional<write_key> key;
  subscription_flag flag = subscription_flag::none;
  std::vector<change> changes;
  bool subscribe_with_empty_range = false;
};

bytes request(const request_spec& spec) {
  builder_options options;
  options.type = message_type::request;
  options.key = spec.key;
  options.flag = spec.flag;
  message_builder b(owner, options);
  for (const auto& c : spec.changes) b.add_message(c.timestamp, c.data);
  if (spec.subscribe_with_empty_range) b.add_timestamps({}, timestamps_block{});
  return b.unwrap();
}

message decoded(const bytes& data) {
  auto m = decode_message(data);
  EXPECT_TRUE(std::holds_alternative<decoded_message>(m));
  return std::holds_alternative<decoded_message>(m) ? std::get<decoded_message>(m).value : message{};
}

change one_change(std::uint64_t millis, std::size_t length = 40, std::uint8_t fill = 7) {
  return {make_timestamp(millis), framed_change(length, fill)};
}

// Every test runs on each storage engine.
class HandlerBase : public ::testing::Test {
protected:
  virtual engine kind() const = 0;
  void SetUp() override {
    place_ = make_place(kind(), folder_.path());
    SORBEL_SKIP_WITHOUT_POSTGRES(place_);
    open();
  }
  void open() {
    workers_.reset();
    handler_.reset();
    registry_.reset();
    store_.reset();
    if (kind() == engine::postgres_threads) {
      owner_workers::settings pool;
      pool.url = place_->database;
      pool.origin = "test";
      pool.threads = 2;
      pool.quota = limits_.quota_bytes;
      pool.total_quota = limits_.quota_total_bytes;
      pool.total_reserve = limits_.quota_reserve_bytes;
      auto started = owner_workers::start(pool);
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<owner_workers>>(started));
      workers_ = std::move(std::get<std::unique_ptr<owner_workers>>(started));
    }
    auto opened = open_place(*place_);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<storage>>(opened)) << std::get<storage_error>(opened).message;
    store_ = std::move(std::get<std::unique_ptr<storage>>(opened));
    registry_ = std::make_unique<owner_registry>(4);
    handler_ = std::make_unique<request_handler>(*store_, *registry_, limits_, [this] { return now_; });
  }
  std::optional<close_code> handle(peer& from, const bytes& data) {
    if (!workers_) return handler_->handle(from, data);
    // As a relay process does: checks on the loop, storage on the owner's thread
    // in a batch of its own, then refusals and broadcasts back on the loop.
    std::vector<shared_bytes> replies;
    auto ready = handler_->prepare(from, data, replies);
    if (ready.work) {
      request_outcome outcome;
      std::promise<void> done;
      workers_->post(ready.work->request.owner,
                     std::make_unique<threaded_job>(*handler_, *ready.work, from.usage.prefix, outcome, done));
      done.get_future().wait();
      ready.close = handler_->finish(from, *ready.work, outcome, replies);
    }
    for (auto& r : replies) from.send(std::move(r));
    return ready.close;
  }
  class threaded_job final : public owner_job {
  public:
    threaded_job(request_handler& h, const pending_request& w, const std::string& prefix, request_outcome& out,
                 std::promise<void>& done)
        : h_(h), w_(w), prefix_(prefix), out_(out), done_(done) {}
    std::optional<write_call> before(postgres_storage& store, owner_registry& cache) override {
      accepted_ = h_.before_write(w_, store, cache, prefix_, out_);
      if (!accepted_ || w_.request.changes.empty()) return std::nullopt;
      return write_call{w_.request.owner, &w_.request.changes};
    }
    void after(postgres_storage& store, owner_registry& cache, const write_result* written) override {
      if (accepted_) h_.after_write(w_, store, cache, written, out_);
      done_.set_value();
    }

  private:
    request_handler& h_;
    const pending_request& w_;
    const std::string& prefix_;
    request_outcome& out_;
    std::promise<void>& done_;
    bool accepted_ = false;
  };
  // What the quotas count for a change of `length` sealed bytes on this engine.
  std::uint64_t counted(std::size_t length) const {
    return kind() == engine::sqlite ? sqlite_stored_bytes(length, 4096) : postgres_stored_bytes(length);
  }
  // One change of 100 bytes from `p` for the owner whose id starts with `first`: the code of its refusal, if any.
  error_code write_for(recording_peer& p, std::uint8_t first, std::uint64_t millis) {
    message m;
    m.owner = owner;
    m.owner[0] = first;
    m.key = key_a;
    m.changes.push_back(one_change(millis, 100));
    p.received.clear();
    handle(p, encode_message(m));
    return p.received.empty() ? error_code::none : decoded(p.received.back()).code;
  }
  std::size_t stored() {
    auto loaded = store_->load_timestamps(owner);
    return std::get<std::vector<timestamp_bytes>>(loaded).size();
  }
  // The error code of the one reply `p` got last.
  error_code last_code(const recording_peer& p) {
    EXPECT_FALSE(p.received.empty());
    return p.received.empty() ? error_code::none : decoded(p.received.back()).code;
  }

  temp_folder folder_;
  std::optional<engine_place> place_;
  handler_limits limits_;
  std::uint64_t now_ = 1'800'000'000'000;
  std::unique_ptr<storage> store_;
  std::unique_ptr<owner_registry> registry_;
  std::unique_ptr<request_handler> handler_;
  std::unique_ptr<owner_workers> workers_;
};

class Handler : public HandlerBase, public ::testing::WithParamInterface<engine> {
protected:
  engine kind() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Engines, Handler, ::testing::Values(engine::sqlite, engine::postgres, engine::postgres_threads),
                         [](const auto& info) { return engine_name(info.param); });


TEST_P(Handler, MalformedRequestsCloseWithProtocolErrorAndStoreNothing) {
  // A well-formed write with a byte after it: its changes must not be stored.
  bytes trailing = request({key_a, subscription_flag::subscribe, {one_change(1)}});
  // A zero count of ranges is a complete message; a byte after it is not.
  trailing.insert(trailing.end(), {0, 0});
  bytes bad_change = request({key_a, subscription_flag::none, {}});
  bad_change.back() = 1;  // one change timestamp follows, but no change bytes
  std::vector<std::pair<std::string, bytes>> cases = {{"trailing byte after changes", trailing},
                                                      {"change count without changes", bad_change}};
  for (const auto& v : vectors()["malformedMessage"])
    if (v["expected"]["relay"] == "malformed") cases.emplace_back(v["name"], from_hex(v["input"]["bytes"]));
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    recording_peer p;
    EXPECT_EQ(handle(p, data), close_code::protocol_error);
    EXPECT_TRUE(p.received.empty());
    EXPECT_EQ(stored(), 0u);
    EXPECT_TRUE(registry_->subscribers(owner).empty());
  }
}

TEST_P(Handler, AnotherVersionGetsTheRelaysVersionAndTheOwner) {
  recording_peer p;
  bytes v2 = request({});
  v2[0] = 2;
  EXPECT_EQ(handle(p, v2), std::nullopt);
  ASSERT_EQ(p.received.size(), 1u);
  EXPECT_EQ(to_hex(p.received[0]), "01" + to_hex(owner));
}

struct key_case {
  const char* name;
  std::vector<request_spec> before;
  request_spec attempt;
  bool stored;
};

class WriteKeys : public HandlerBase, public ::testing::WithParamInterface<std::tuple<engine, key_case>> {
protected:
  engine kind() const override { return std::get<0>(GetParam()); }
  const key_case& the_case() const { return std::get<1>(GetParam()); }
};

TEST_P(WriteKeys, OnlyTheFirstKeySeenMayWrite) {
  recording_peer p;
  for (const auto& earlier : the_case().before) handle(p, request(earlier));
  const std::size_t before = stored();
  p.received.clear();
  EXPECT_EQ(handle(p, request(the_case().attempt)), std::nullopt);
  EXPECT_EQ(stored(), before + (the_case().stored ? 1 : 0));
  if (!the_case().stored) EXPECT_EQ(last_code(p), error_code::write_key);
  else EXPECT_TRUE(p.received.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteKeys,
    ::testing::Combine(::testing::Values(engine::sqlite, engine::postgres, engine::postgres_threads), ::testing::Values(
        key_case{"changes without a key are refused", {}, {std::nullopt, subscription_flag::none, {one_change(1)}}, false},
        key_case{"the first key registers", {}, {key_a, subscription_flag::none, {one_change(1)}}, true},
        key_case{"the same key again", {{key_a, subscription_flag::none, {one_change(1)}}},
                 {key_a, subscription_flag::none, {one_change(2)}}, true},
        key_case{"another key is refused", {{key_a, subscription_flag::none, {one_change(1)}}},
                 {key_b, subscription_flag::none, {one_change(2)}}, false},
        key_case{"a key on a subscribe registers it",
                 {{key_a, subscription_flag::subscribe, {}, true}},
                 {key_b, subscription_flag::none, {one_change(2)}}, false},
        key_case{"after a keyless subscribe the first key still registers",
                 {{std::nullopt, subscription_flag::subscribe, {}, true}},
                 {key_b, subscription_flag::none, {one_change(2)}}, true})),
    [](const auto& info) {
      std::string name = engine_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
      for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_P(Handler, QuotaRefusesTheWholeRequest) {
  // Room for the first change and the second, not for the third as well.
  limits_.quota_bytes = counted(one_change(1, 100).data.size()) * 2 + counted(one_change(2, 10).data.size()) - 1;
  open();
  recording_peer p;
  handle(p, request({key_a, subscription_flag::none, {one_change(1, 100)}}));
  EXPECT_EQ(stored(), 1u);
  EXPECT_EQ(handle(p, request({key_a, subscription_flag::none, {one_change(2, 10), one_change(3, 100)}})), std::nullopt);
  EXPECT_EQ(last_code(p), error_code::quota);
  EXPECT_EQ(stored(), 1u);
}

TEST_P(Handler, FirstBytesOfATimestampAreKept) {
  recording_peer a, b;
  handle(b, request({std::nullopt, subscription_flag::subscribe, {}, true}));
  b.received.clear();
  handle(a, request({key_a, subscription_flag::none, {one_change(1, 40, 1)}}));
  handle(a, request({key_a, subscription_flag::none, {one_change(1, 40, 2)}}));
  EXPECT_EQ(store_->read_change(owner, make_timestamp(1)), framed_change(40, 1));
  // Only the first write was new, so only it was broadcast.
  ASSERT_EQ(b.received.size(), 1u);
  EXPECT_EQ(decoded(b.received[0]).changes.at(0).data, framed_change(40, 1));
}

TEST_P(Handler, BroadcastsNewChangesAscendingToOtherSubscribersOnly) {
  recording_peer writer, subscriber, bystander;
  handle(writer, request({key_a, subscription_flag::subscribe, {}, true}));
  handle(subscriber, request({std::nullopt, subscription_flag::subscribe, {}, true}));
  writer.received.clear();
  subscriber.received.clear();
  // Within one millisecond a block may list counters in any order.
  handle(writer, request({key_a, subscription_flag::none,
                          {{make_timestamp(5, 2), framed_change(9)}, {make_timestamp(5, 0), framed_change(9)},
                           {make_timestamp(5, 1), framed_change(9)}}}));
  EXPECT_TRUE(writer.received.empty());
  EXPECT_TRUE(bystander.received.empty());
  ASSERT_EQ(subscriber.received.size(), 1u);
  const message broadcast = decoded(subscriber.received[0]);
  EXPECT_EQ(broadcast.type, message_type::broadcast);
  ASSERT_EQ(broadcast.changes.size(), 3u);
  EXPECT_EQ(broadcast.changes[0].timestamp, make_timestamp(5, 0));
  EXPECT_EQ(broadcast.changes[1].timestamp, make_timestamp(5, 1));
  EXPECT_EQ(broadcast.changes[2].timestamp, make_timestamp(5, 2));
  // Unsubscribed, it hears nothing more.
  handle(subscriber, request({std::nullopt, subscription_flag::unsubscribe, {}, false}));
  handle(writer, request({key_a, subscription_flag::none, {one_change(11)}}));
  EXPECT_EQ(subscriber.received.size(), 1u);
}

TEST_P(Handler, RestartKeepsDataAndKey) {
  recording_peer p;
  handle(p, request({key_a, subscription_flag::none, {one_change(1), one_change(2)}}));
  open();
  handle(p, request({std::nullopt, subscription_flag::subscribe, {}, true}));
  ASSERT_EQ(p.received.size(), 1u);
  const message reply = decoded(p.received[0]);
  EXPECT_EQ(reply.type, message_type::response);
  ASSERT_EQ(reply.changes.size(), 2u);
  EXPECT_EQ(reply.changes[1].data, framed_change(40));
  p.received.clear();
  handle(p, request({key_b, subscription_flag::none, {one_change(3)}}));
  EXPECT_EQ(last_code(p), error_code::write_key);
}

TEST_P(Handler, OwnersPerSocketAreCapped) {
  recording_peer p;
  for (std::uint8_t i = 0; i < 4; ++i) {
    message m;
    m.owner = owner;
    m.owner[0] = i;
    m.flag = subscription_flag::subscribe;
    EXPECT_EQ(handle(p, encode_message(m)), std::nullopt);
  }
  message fifth;
  fifth.owner[0] = 9;
  fifth.flag = subscription_flag::subscribe;
  EXPECT_EQ(handle(p, encode_message(fifth)), close_code::policy_violation);
}

struct drift_case {
  const char* name;
  std::int64_t ahead_ms;
  bool stored;
};

// The clock check comes before any storage: one engine is enough.
class Drift : public HandlerBase, public ::testing::WithParamInterface<drift_case> {
protected:
  engine kind() const override { return engine::sqlite; }
};

// A change the other devices would refuse, with the whole batch that carries it,
// is refused here instead, and nothing of its request is kept.
TEST_P(Drift, ChangesTooFarAheadOfTheClockAreRefusedWithTheirRequest) {
  recording_peer writer, reader;
  handle(reader, request({std::nullopt, subscription_flag::subscribe, {}, true}));
  reader.received.clear();
  const std::uint64_t at = static_cast<std::uint64_t>(static_cast<std::int64_t>(now_) + GetParam().ahead_ms);
  // A good change beside it shares its fate.
  const std::uint64_t good = now_ - 86'400'001;
  EXPECT_EQ(handle(writer, request({key_a, subscription_flag::none, {one_change(good), one_change(at)}})), std::nullopt);
  EXPECT_EQ(stored(), GetParam().stored ? 2u : 0u);
  if (GetParam().stored) {
    EXPECT_TRUE(writer.received.empty());
    EXPECT_EQ(reader.received.size(), 1u);
  } else {
    EXPECT_EQ(last_code(writer), error_code::write);
    EXPECT_TRUE(reader.received.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Drift,
                         ::testing::Values(drift_case{"behind", -86'400'000, true}, drift_case{"ahead_299_s", 299'000, true},
                                           drift_case{"ahead_exactly_300_s", 300'000, true},
                                           drift_case{"ahead_301_s", 301'000, false},
                                           drift_case{"a_day_ahead", 86'400'000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device whose clock runs fast still hears what the others wrote: its ranges
// are answered though its changes are not stored, good ones beside them neither.
TEST_P(Handler, ARequestRefusedForDriftIsStillAnsweredForItsRanges) {
  recording_peer writer, fast;
  handle(writer, request({key_a, subscription_flag::none, {one_change(now_ - 5'000, 40, 1), one_change(now_ - 4'000, 41, 2)}}));
  ASSERT_EQ(stored(), 2u);
  const change ahead = one_change(now_ + 86'400'000, 42, 3);
  const change fine = one_change(now_ - 1'000, 43, 4);
  EXPECT_EQ(handle(fast, request({key_a, subscription_flag::subscribe, {fine, ahead}, true})), std::nullopt);
  EXPECT_EQ(stored(), 2u);
  ASSERT_EQ(fast.received.size(), 2u);
  EXPECT_EQ(decoded(fast.received[0]).code, error_code::write);
  const message answer = decoded(fast.received[1]);
  EXPECT_EQ(answer.code, error_code::none);
  ASSERT_EQ(answer.changes.size(), 2u);
  EXPECT_EQ(answer.changes[0].timestamp, make_timestamp(now_ - 5'000));
  EXPECT_EQ(answer.changes[1].timestamp, make_timestamp(now_ - 4'000));
  // Without ranges there is nothing to answer but the refusal.
  fast.received.clear();
  handle(fast, request({key_a, subscription_flag::none, {ahead}}));
  ASSERT_EQ(fast.received.size(), 1u);
  EXPECT_EQ(last_code(fast), error_code::write);
  // The subscription taken by the refused request holds: the writer's next change reaches it.
  fast.received.clear();
  handle(writer, request({key_a, subscription_flag::none, {one_change(now_, 44, 5)}}));
  ASSERT_EQ(fast.received.size(), 1u);
  EXPECT_EQ(decoded(fast.received[0]).changes.size(), 1u);
}

TEST_P(Handler, RepeatedRefusalsCloseTheConnection) {
  limits_.max_refused_in_a_row = 5;
  open();
  recording_peer p;
  handle(p, request({key_a, subscription_flag::none, {one_change(1)}}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(handle(p, request({key_b, subscription_flag::none, {one_change(2)}})), std::nullopt);
  // A request that is not refused starts the count again.
  EXPECT_EQ(handle(p, request({key_a, subscription_flag::none, {one_change(3)}})), std::nullopt);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(handle(p, request({key_b, subscription_flag::none, {one_change(4)}})), std::nullopt);
  EXPECT_EQ(handle(p, request({key_b, subscription_flag::none, {one_change(4)}})), close_code::policy_violation);
  EXPECT_EQ(stored(), 2u);
}

TEST_P(Handler, TheRelaysTotalQuotaHoldsAcrossOwners) {
  limits_.quota_total_bytes = counted(one_change(1, 100).data.size()) * 3 - 1;
  open();
  recording_peer p;
  EXPECT_EQ(write_for(p, 1, 1), error_code::none);
  EXPECT_EQ(write_for(p, 2, 2), error_code::none);
  EXPECT_EQ(write_for(p, 3, 3), error_code::quota);
  // The total is read from storage after a restart too.
  open();
  EXPECT_EQ(write_for(p, 4, 4), error_code::quota);
}

// A large write goes in pieces only when all of it fits the owner's quota:
// otherwise one transaction refuses it whole. Pieces report every change stored.
TEST_P(Handler, ALargeWriteGoesInPiecesOnlyWhenItFitsWhole) {
  std::vector<change> changes;
  for (std::uint64_t i = 0; i < 1000; ++i) changes.push_back(one_change(10'000 + 7 * (i % 100) * 1000 + i, 30));
  // Pieces of 100 changes by count, and of 80 by bytes for the last 200 (larger ones).
  for (std::size_t i = 800; i < 1000; ++i) changes[i].data = framed_change(60, 3);
  limits_.write_piece_changes = 100;
  limits_.write_piece_bytes = 80 * changes[999].data.size();
  std::uint64_t all = 0;
  for (const auto& c : changes) all += counted(c.data.size());
  limits_.quota_bytes = all - 1;
  open();
  recording_peer p;
  const auto start = [&] {
    auto w = std::make_unique<request_handler::piecewise_write>();
    w->work.request.owner = owner;
    w->work.request.key = key_a;
    w->work.request.changes = changes;
    return w;
  };
  auto refused = start();
  EXPECT_FALSE(handler_->start_pieces(*refused, p.usage.prefix));
  ASSERT_TRUE(refused->outcome.refused);
  EXPECT_EQ(refused->outcome.refused->code, error_code::quota);
  EXPECT_EQ(stored(), 0u);

  limits_.quota_bytes = all;
  open();
  auto fits = start();
  // The owner's index takes each piece once it is stored, not all at the end.
  const timestamp_index* index = registry_->index(owner, *store_);
  ASSERT_NE(index, nullptr);
  ASSERT_TRUE(handler_->start_pieces(*fits, p.usage.prefix));
  int pieces = 1;
  while (!handler_->write_piece(*fits)) {
    ++pieces;
    EXPECT_EQ(index->size(), fits->next) << "after piece " << pieces - 1;
  }
  EXPECT_EQ(index->size(), changes.size());
  EXPECT_EQ(pieces, 8 + 3);
  EXPECT_FALSE(fits->outcome.refused);
  EXPECT_EQ(fits->outcome.fresh.size(), changes.size());
  EXPECT_EQ(stored(), changes.size());
  EXPECT_EQ(std::get<std::uint64_t>(store_->owner_bytes(owner)), all);
}

// Newcomers fill the total only up to its reserve; owners that hold data
// write on into it, and nobody past the total.
TEST_P(Handler, TheReserveOfTheTotalIsKeptForOwnersThatHoldData) {
  const std::uint64_t one = counted(one_change(1, 100).data.size());
  limits_.quota_total_bytes = 6 * one;
  limits_.quota_reserve_bytes = 3 * one;
  open();
  recording_peer p;
  // Key registered, nothing stored: not an owner that holds data.
  message keyed;
  keyed.owner = owner;
  keyed.owner[0] = 9;
  keyed.key = key_a;
  keyed.flag = subscription_flag::subscribe;
  handle(p, encode_message(keyed));

  EXPECT_EQ(write_for(p, 1, 1), error_code::none);
  EXPECT_EQ(write_for(p, 2, 2), error_code::none);
  EXPECT_EQ(write_for(p, 3, 3), error_code::none);
  EXPECT_EQ(write_for(p, 4, 4), error_code::quota);
  EXPECT_EQ(write_for(p, 9, 4), error_code::quota);
  // Owners with data take the reserve, up to the total.
  EXPECT_EQ(write_for(p, 1, 5), error_code::none);
  EXPECT_EQ(write_for(p, 2, 6), error_code::none);
  EXPECT_EQ(write_for(p, 3, 7), error_code::none);
  EXPECT_EQ(write_for(p, 1, 8), error_code::quota);
  open();
  EXPECT_EQ(write_for(p, 5, 9), error_code::quota);
}

// Per network and minute: new connections, or more of them at once, buy no more registrations.
TEST_P(Handler, NewOwnersPerNetworkAndMinuteAreCapped) {
  limits_.max_new_owners_per_minute = 3;
  open();
  recording_peer p, reconnected, elsewhere;
  p.usage.prefix = reconnected.usage.prefix = "198.51.100.0/24";
  elsewhere.usage.prefix = "2001:0db8:0000:0001::/64";
  const auto write = [&](recording_peer& from, std::uint8_t first, std::uint64_t millis) {
    message m;
    m.owner = owner;
    m.owner[0] = first;
    m.key = key_a;
    m.changes.push_back(one_change(millis));
    from.received.clear();
    handle(from, encode_message(m));
    return from.received.empty() ? error_code::none : decoded(from.received.back()).code;
  };
  std::size_t refused = 0;
  for (std::uint8_t i = 0; i < 5; ++i) refused += write(i < 2 ? p : reconnected, i, 1) == error_code::quota;
  EXPECT_EQ(refused, 2u);
  // Owners registered keep taking writes from that network; another network may register.
  EXPECT_EQ(write(reconnected, 0, 2), error_code::none);
  EXPECT_EQ(write(p, 2, 2), error_code::none);
  EXPECT_EQ(write(elsewhere, 4, 2), error_code::none);
  EXPECT_EQ(write(p, 5, 2), error_code::quota);
}

TEST_P(Handler, OwnersNamedPerConnectionAreCappedWhenAsked) {
  limits_.max_owners_per_connection = 3;
  open();
  recording_peer p;
  for (std::uint8_t i = 0; i < 3; ++i) {
    message m;
    m.owner = owner;
    m.owner[0] = i;
    EXPECT_EQ(handle(p, encode_message(m)), std::nullopt);
  }
  message known;
  known.owner = owner;
  known.owner[0] = 1;
  EXPECT_EQ(handle(p, encode_message(known)), std::nullopt);
  known.owner[0] = 3;
  EXPECT_EQ(handle(p, encode_message(known)), close_code::policy_violation);
}

// Owner ids named by one socket by the thousand, as a relay without a token lets
// anyone do: what stays in memory is the cap, not the count of owners ever named.
TEST_P(Handler, OwnersNamedOnceAreForgottenPastTheCap) {
  registry_ = std::make_unique<owner_registry>(4, 100);
  handler_ = std::make_unique<request_handler>(*store_, *registry_, limits_, [this] { return now_; });
  recording_peer subscriber, stranger;
  handle(subscriber, request({key_a, subscription_flag::subscribe, {one_change(1)}, true}));
  for (std::uint32_t i = 0; i < 20'000; ++i) {
    message m;
    m.owner = owner;
    std::memcpy(m.owner.data() + 4, &i, sizeof i);
    m.owner[0] = 0xee;
    // Each asks about its set, which loads its index.
    m.ranges.push_back(range{range_type::fingerprint, {}, {}, {}});
    handle(stranger, encode_message(m));
    // The cap counts the owners nobody subscribes to; the subscribed one comes on top.
    ASSERT_LE(registry_->evictable_count(), 100u);
    ASSERT_LE(registry_->loaded_count(), 101u);
  }
  // The subscribed owner stayed in memory and still hears its broadcasts.
  EXPECT_EQ(registry_->subscribers(owner).size(), 1u);
  recording_peer writer;
  subscriber.received.clear();
  handle(writer, request({key_a, subscription_flag::none, {one_change(2)}}));
  EXPECT_EQ(subscriber.received.size(), 1u);
  // Its key came back from storage after all the others: another is still refused.
  handle(writer, request({key_b, subscription_flag::none, {one_change(3)}}));
  EXPECT_EQ(last_code(writer), error_code::write_key);
}

// A flood of malformed requests, each on a connection of its own, writes one line
// an interval, and the next line counts those left out.
TEST_P(Handler, MalformedRequestsAreLoggedOnceAnInterval) {
  limits_.refusal_log_interval = std::chrono::seconds(0);
  open();
  const auto lines = [&](int connections) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < connections; ++i) {
      recording_peer p;
      EXPECT_EQ(handle(p, bytes{1, 2, 3}), close_code::protocol_error);
    }
    return ::testing::internal::GetCapturedStderr();
  };
  // With no interval each is a line.
  EXPECT_EQ(std::ranges::count(lines(3), '\n'), 3);
  limits_.refusal_log_interval = std::chrono::seconds(60);
  open();
  const std::string first = lines(500);
  EXPECT_EQ(std::ranges::count(first, '\n'), 1) << first;
  EXPECT_NE(first.find("malformed request"), std::string::npos);
}

// Subscribed owners are neither dropped nor counted: the cap is on the others,
// and a new owner drops the least recently used of those alone.
TEST(OwnerRegistry, TheCapCountsOnlyOwnersNobodySubscribesTo) {
  temp_folder folder;
  auto opened = open_sqlite_storage(folder.path());
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<storage>>(opened));
  storage& store = *std::get<std::unique_ptr<storage>>(opened);
  owner_registry registry(64, 3);
  const auto nth = [](std::uint8_t i) {
    owner_id o{};
    o[0] = 0xa0;
    o[15] = i;
    return o;
  };
  std::vector<recording_peer> devices(5);
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(registry.subscribe(nth(i), devices[i]));
  for (std::uint8_t i = 10; i < 40; ++i) ASSERT_NE(registry.index(nth(i), store), nullptr);
  EXPECT_EQ(registry.evictable_count(), 3u);
  EXPECT_EQ(registry.loaded_count(), 8u);
  EXPECT_EQ(registry.subscription_count(), 5u);
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(registry.subscribers(nth(i)).size(), 1u) << int(i);
  // The most recently used of the others stayed; touching one keeps it past the next newcomer.
  EXPECT_NE(registry.loaded_index(nth(37)), nullptr);
  EXPECT_EQ(registry.loaded_index(nth(36)), nullptr);
  ASSERT_NE(registry.index(nth(37), store), nullptr);
  ASSERT_NE(registry.index(nth(50), store), nullptr);
  EXPECT_NE(registry.loaded_index(nth(37)), nullptr);
  EXPECT_EQ(registry.loaded_index(nth(38)), nullptr);
  // Owners left by their last device become evictable again, within the cap.
  registry.unsubscribe(nth(0), devices[0]);
  registry.unsubscribe(nth(0), devices[0]);
  for (std::uint8_t i = 1; i < 5; ++i) registry.remove_peer(devices[i]);
  EXPECT_EQ(registry.subscription_count(), 0u);
  EXPECT_EQ(registry.evictable_count(), 3u);
  EXPECT_EQ(registry.loaded_count(), 3u);
}

}  // namespace
}  // namespace sorbel::relay
