// Two sorbel-relay processes on one PostgreSQL database, as behind a load
// balancer: devices of one owner on different processes hear each other, the
// indexes each process keeps follow the other's writes, and when one process
// is killed its devices find everything they had sent on the other.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "index.hpp"
#include "postgres_support.hpp"
#include "relay_process.hpp"
#include "test_support.hpp"
#include "ws_client.hpp"

namespace sorbel::relay {
namespace {

using namespace test;

const owner_id owner = array_from_hex<16>("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const owner_id probe_owner = array_from_hex<16>("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
const write_key key = array_from_hex<16>("0102030405060708090a0b0c0d0e0f10");

bytes request(const owner_id& who, std::optional<write_key> k, subscription_flag flag, const std::vector<change>& changes,
              const std::vector<range>& ranges = {}) {
  message m;
  m.owner = who;
  m.key = k;
  m.flag = flag;
  m.changes = changes;
  m.ranges = ranges;
  return encode_message(m);
}

range whole_fingerprint(const std::set<timestamp_bytes>& all) {
  range r;
  r.type = range_type::fingerprint;
  for (const auto& t : all) xor_into(r.fingerprint, timestamp_fingerprint(t));
  return r;
}

range listing(const std::set<timestamp_bytes>& all) {
  range r;
  r.type = range_type::timestamps;
  r.timestamps.assign(all.begin(), all.end());
  return r;
}

// A request that every relay answers: it lists a timestamp no relay holds for the probe owner.
bytes probe() {
  range r;
  r.type = range_type::timestamps;
  r.timestamps = {make_timestamp(1)};
  return request(probe_owner, std::nullopt, subscription_flag::none, {}, {r});
}

message decoded(const bytes& data) {
  auto m = decode_message(data);
  return std::holds_alternative<decoded_message>(m) ? std::get<decoded_message>(m).value : message{};
}

// Whether the relay's set for the owner matches `ranges`: a relay answers a
// match with nothing and answers in order, so the probe's answer comes first.
bool matches(client& c, const std::vector<range>& ranges) {
  c.send(request(owner, std::nullopt, subscription_flag::none, {}, ranges));
  c.send(probe());
  const auto first = c.read();
  if (!first) return false;
  if (decoded(*first).owner != probe_owner) {
    c.read();  // the probe's answer
    return false;
  }
  return true;
}

// Reads until the broadcasts received hold `count` changes; false on a closed connection.
bool receive_changes(client& c, std::set<timestamp_bytes>& into, std::size_t count) {
  while (into.size() < count) {
    const auto m = c.read();
    if (!m) return false;
    for (const auto& ch : decoded(*m).changes) into.insert(ch.timestamp);
  }
  return true;
}

// A TCP relay between relay processes and PostgreSQL that, when asked, lets
// the next run of the prepared write through to the server and then loses the
// server's answer with the connection, as a network that drops just after the
// commit would.
class lossy_proxy {
public:
  explicit lossy_proxy(unsigned short target) : target_(target) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      return;
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~lossy_proxy() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listen_fd_);
    std::lock_guard lock(mutex_);
    for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : pumps_) t.join();
    for (const int fd : fds_) ::close(fd);
  }
  unsigned short port() const { return port_; }
  void lose_next_write_answer() { armed_ = true; }
  bool lost_one() const { return lost_; }

private:
  struct link {
    int client, server;
    std::atomic<bool> dropping{false};
  };
  void accept_all() {
    while (true) {
      const int client = ::accept(listen_fd_, nullptr, nullptr);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(target_);
      ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::lock_guard lock(mutex_);
      auto& l = links_.emplace_back(std::make_unique<link>());
      l->client = client;
      l->server = server;
      fds_.insert(fds_.end(), {client, server});
      pumps_.emplace_back([this, l = l.get()] { pump(*l, true); });
      pumps_.emplace_back([this, l = l.get()] { pump(*l, false); });
    }
  }
  void pump(link& l, bool to_server) {
    const int from = to_server ? l.client : l.server, to = to_server ? l.server : l.client;
    char buffer[65536];
    // A Bind message of the unnamed portal to the statement named "write".
    constexpr std::string_view bind_write("\0write\0", 7);
    while (true) {
      const auto n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      const std::string_view chunk(buffer, static_cast<std::size_t>(n));
      if (to_server && chunk.starts_with('B') && chunk.find(bind_write) != std::string_view::npos && armed_.exchange(false)) {
        l.dropping = true;
        ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        // Time for the server to commit and answer; the answer goes nowhere.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lost_ = true;
        break;
      }
      if (!to_server && l.dropping) continue;
      if (::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::shutdown(l.client, SHUT_RDWR);
    ::shutdown(l.server, SHUT_RDWR);
  }

  unsigned short target_;
  unsigned short port_ = 0;
  int listen_fd_ = -1;
  std::atomic<bool> armed_{false}, lost_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<link>> links_;
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
};

// As `receive_changes`, but bounded: asks a probe now and then and takes the
// broadcasts that come before its answer, for at most 5 s.
bool receive_changes_soon(client& c, std::set<timestamp_bytes>& into, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (into.size() < count && std::chrono::steady_clock::now() < deadline) {
    c.send(probe());
    for (auto m = c.read(); m; m = c.read()) {
      const message d = decoded(*m);
      if (d.owner == probe_owner) break;
      for (const auto& ch : d.changes) into.insert(ch.timestamp);
    }
    if (into.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return into.size() >= count;
}

class TwoProcesses : public ::testing::Test {
protected:
  void SetUp() override {
    auto place = make_place(engine::postgres, folder_.path());
    SORBEL_SKIP_WITHOUT_POSTGRES(place);
    url_ = place->database;
    for (auto* slot : {&first_, &second_}) {
      *slot = start();
      ASSERT_TRUE(*slot) << "the relay did not start";
    }
  }
  std::optional<relay_process> start() {
    return relay_process::start(SORBEL_RELAY_BINARY, {"--listen", "127.0.0.1:0", "--database", url_});
  }
  // The first column of the first row of a query on the test's own connection; -1 on failure.
  int scalar(const std::string& sql) {
    if (!admin_) admin_.reset(PQconnectdb(url_.c_str()));
    PGresult* r = PQexec(admin_.get(), sql.c_str());
    const int n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    return n;
  }
  // Ends every relay's notification connection and waits until the server has let them go;
  // the relays reconnect about a second later. Returns how many there were.
  int kill_feeds() {
    const std::string feeds =
        "from pg_stat_activity where datname = current_database() and application_name = 'sorbel-relay notifications'";
    const int before = scalar("select count(*) " + feeds);
    scalar("select count(pg_terminate_backend(pid)) " + feeds);
    for (int i = 0; i < 1000 && scalar("select count(*) " + feeds) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return before;
  }
  int feeds_connected() {
    return scalar("select count(*) from pg_stat_activity where datname = current_database() and "
                  "application_name = 'sorbel-relay notifications'");
  }

  temp_folder folder_;
  std::string url_;
  std::optional<relay_process> first_, second_;
  pg_connection admin_;
};

TEST_F(TwoProcesses, AWriteOnOneReachesSubscribersAndTheIndexOfTheOther) {
  client writer, reader;
  ASSERT_FALSE(writer.connect(first_->port()));
  ASSERT_FALSE(reader.connect(second_->port()));
  std::set<timestamp_bytes> all{make_timestamp(10), make_timestamp(11)};
  writer.send(request(owner, key, subscription_flag::subscribe, {{make_timestamp(10), framed_change(30)}, {make_timestamp(11), framed_change(30)}}));
  writer.send(probe());
  ASSERT_TRUE(writer.read());
  // The reader's process loads the owner's index while subscribing.
  ASSERT_TRUE(matches(reader, {whole_fingerprint(all)}));
  reader.send(request(owner, std::nullopt, subscription_flag::subscribe, {}));

  const std::vector<change> more{{make_timestamp(12), framed_change(30, 1)}, {make_timestamp(20), framed_change(30, 2)}};
  writer.send(request(owner, key, subscription_flag::none, more));
  const auto got = reader.read();
  ASSERT_TRUE(got);
  const message broadcast = decoded(*got);
  EXPECT_EQ(broadcast.type, message_type::broadcast);
  ASSERT_EQ(broadcast.changes.size(), 2u);
  EXPECT_EQ(broadcast.changes[0], more[0]);
  EXPECT_EQ(broadcast.changes[1], more[1]);
  // The writer hears nothing of its own write.
  EXPECT_TRUE(matches(writer, {listing({make_timestamp(10), make_timestamp(11), make_timestamp(12), make_timestamp(20)})}));

  // The reader's process answers from an index that took the other's write in.
  all.insert({make_timestamp(12), make_timestamp(20)});
  EXPECT_TRUE(matches(reader, {whole_fingerprint(all)}));
  EXPECT_TRUE(matches(reader, {listing(all)}));
}

TEST_F(TwoProcesses, ConcurrentWritesOfOneOwnerThroughBothConverge) {
  constexpr std::size_t per_writer = 150;
  client listen_first, listen_second;
  ASSERT_FALSE(listen_first.connect(first_->port()));
  ASSERT_FALSE(listen_second.connect(second_->port()));
  for (client* c : {&listen_first, &listen_second}) ASSERT_TRUE(matches(*c, {whole_fingerprint({})}));
  for (client* c : {&listen_first, &listen_second}) c->send(request(owner, std::nullopt, subscription_flag::subscribe, {}));
  // The subscriptions land before the writes: each listener answers a probe first.
  for (client* c : {&listen_first, &listen_second}) {
    c->send(probe());
    ASSERT_TRUE(c->read());
  }

  std::set<timestamp_bytes> expected;
  std::vector<std::thread> writers;
  for (std::uint8_t w = 0; w < 2; ++w) {
    const unsigned short port = w == 0 ? first_->port() : second_->port();
    std::vector<std::vector<change>> batches;
    for (std::size_t i = 0; i < per_writer; ++i) {
      // Half of each writer's timestamps the other writes too, with other bytes.
      const timestamp_bytes own = make_timestamp(100 + i, 0, static_cast<std::uint8_t>(w + 1));
      const timestamp_bytes shared = make_timestamp(100 + i, 0, 9);
      batches.push_back({{own, framed_change(20, w)}, {shared, framed_change(20, static_cast<std::uint8_t>(w + 5))}});
      expected.insert({own, shared});
    }
    writers.emplace_back([port, batches] {
      client c;
      ASSERT_FALSE(c.connect(port));
      for (const auto& b : batches) c.send(request(owner, key, subscription_flag::none, b));
      c.send(probe());
      ASSERT_TRUE(c.read());
    });
  }
  for (auto& t : writers) t.join();

  std::set<timestamp_bytes> heard_first, heard_second;
  EXPECT_TRUE(receive_changes(listen_first, heard_first, expected.size()));
  EXPECT_TRUE(receive_changes(listen_second, heard_second, expected.size()));
  EXPECT_EQ(heard_first, expected);
  EXPECT_EQ(heard_second, expected);
  for (const unsigned short port : {first_->port(), second_->port()}) {
    client c;
    ASSERT_FALSE(c.connect(port));
    EXPECT_TRUE(matches(c, {whole_fingerprint(expected)})) << port;
  }
  // Both answer the same bytes for a shared timestamp: the first stored.
  client a, b;
  ASSERT_FALSE(a.connect(first_->port()));
  ASSERT_FALSE(b.connect(second_->port()));
  const auto everything = [&](client& c) {
    c.send(request(owner, std::nullopt, subscription_flag::none, {}, {listing({make_timestamp(1)})}));
    return decoded(*c.read()).changes;
  };
  EXPECT_EQ(everything(a), everything(b));
}

// A process whose notification connection drops hears, once it is back, of
// what the other process stored meanwhile, and passes it on to its devices.
TEST_F(TwoProcesses, WhatIsStoredWhileNotificationsAreDownIsBroadcastAfterwards) {
  client writer, reader;
  ASSERT_FALSE(writer.connect(first_->port()));
  ASSERT_FALSE(reader.connect(second_->port()));
  reader.send(request(owner, std::nullopt, subscription_flag::subscribe, {}, {whole_fingerprint({})}));
  reader.send(probe());
  ASSERT_TRUE(reader.read());
  const change before{make_timestamp(10), framed_change(30, 1)};
  writer.send(request(owner, key, subscription_flag::none, {before}));
  std::set<timestamp_bytes> heard;
  ASSERT_TRUE(receive_changes(reader, heard, 1));

  // Every notification connection on the database goes; the relays reconnect a second later.
  ASSERT_EQ(kill_feeds(), 2);

  const change during{make_timestamp(20), framed_change(30, 2)};
  writer.send(request(owner, key, subscription_flag::none, {during}));
  writer.send(probe());
  ASSERT_TRUE(writer.read());
  ASSERT_TRUE(receive_changes(reader, heard, 2));
  EXPECT_TRUE(heard.contains(during.timestamp));
}

// An owner that a device first asks for while its process cannot hear the
// others: what another process stores for it meanwhile reaches the device once
// the notifications are back, without the device asking again.
TEST_F(TwoProcesses, AnOwnerFirstServedWhileNotificationsAreDownCatchesUp) {
  const owner_id fresh = array_from_hex<16>("5e11ab1e00000000c0ffee00deadbeef");
  const change first{make_timestamp(30), framed_change(12, 1)};
  client writer, reader;
  ASSERT_FALSE(writer.connect(first_->port()));
  ASSERT_FALSE(reader.connect(second_->port()));
  // Stored before, so the reader's first exchange loads an index that holds it.
  writer.send(request(fresh, key, subscription_flag::none, {first}));
  writer.send(probe());
  ASSERT_TRUE(writer.read());

  ASSERT_EQ(kill_feeds(), 2);
  std::set<timestamp_bytes> heard;
  reader.send(request(fresh, std::nullopt, subscription_flag::subscribe, {}, {listing({})}));
  for (const auto& c : decoded(*reader.read()).changes) heard.insert(c.timestamp);
  ASSERT_EQ(heard, (std::set<timestamp_bytes>{first.timestamp}));
  const std::vector<change> meanwhile{{make_timestamp(31), framed_change(12, 2)}, {make_timestamp(40, 3, 7), framed_change(300, 3)}};
  writer.send(request(fresh, key, subscription_flag::none, meanwhile));
  writer.send(probe());
  ASSERT_TRUE(writer.read());
  // Both writes went while nobody listened; otherwise this run shows nothing.
  ASSERT_EQ(feeds_connected(), 0) << "the notification connections came back too soon for this test";

  EXPECT_TRUE(receive_changes_soon(reader, heard, 3));
  EXPECT_EQ(heard, (std::set<timestamp_bytes>{first.timestamp, meanwhile[0].timestamp, meanwhile[1].timestamp}));
  // And the reader's process answers from an index that holds them.
  client later;
  ASSERT_FALSE(later.connect(second_->port()));
  later.send(request(fresh, std::nullopt, subscription_flag::none, {}, {listing({})}));
  std::set<timestamp_bytes> held;
  for (const auto& c : decoded(*later.read()).changes) held.insert(c.timestamp);
  EXPECT_EQ(held, heard);
}

// The notification connection's queries waiting on the database (here, a lock
// on the owners held by another session) hold neither the event loop nor the
// devices of owners already served, while other devices keep naming new owners.
TEST_F(TwoProcesses, OwnerChurnDoesNotHoldTheLoopWhileTheDatabaseIsSlow) {
  client steady;
  ASSERT_FALSE(steady.connect(first_->port()));
  const std::vector<change> held{{make_timestamp(10), framed_change(20)}};
  steady.send(request(owner, key, subscription_flag::subscribe, held));
  ASSERT_TRUE(matches(steady, {whole_fingerprint({make_timestamp(10)})}));

  // Held for 1.5 s from another session, whatever the relay does meanwhile.
  std::atomic<bool> locked{false}, done{false};
  std::thread locker([&] {
    pg_connection c(PQconnectdb(url_.c_str()));
    PQclear(PQexec(c.get(), "begin"));
    PQclear(PQexec(c.get(), "lock table owners in access exclusive mode"));
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    PQclear(PQexec(c.get(), "commit"));
    locked = false;
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<std::size_t> named{0};
  std::thread churn([&] {
    // Devices coming and going, each naming a few new owners (within the cap
    // on new owners per connection) and dropping them again.
    for (std::uint16_t i = 0; !done;) {
      client device;
      if (device.connect(first_->port())) break;
      for (int k = 0; k < 8 && !done; ++k, ++i) {
        owner_id o = owner;
        o[14] = static_cast<std::uint8_t>(i >> 8);
        o[15] = static_cast<std::uint8_t>(i);
        o[0] ^= 0x5a;
        if (!device.try_send(request(o, std::nullopt, subscription_flag::subscribe, {})) ||
            !device.try_send(request(o, std::nullopt, subscription_flag::unsubscribe, {})))
          break;
        ++named;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  std::chrono::steady_clock::duration worst{};
  std::size_t answered = 0;
  while (locked) {
    const auto sent = std::chrono::steady_clock::now();
    if (!matches(steady, {whole_fingerprint({make_timestamp(10)})})) ADD_FAILURE() << "the answer changed";
    worst = std::max(worst, std::chrono::steady_clock::now() - sent);
    ++answered;
  }
  done = true;
  churn.join();
  locker.join();
  EXPECT_GT(answered, 10u);
  EXPECT_GT(named.load(), 100u);
  EXPECT_LT(worst, std::chrono::milliseconds(500)) << "the longest round trip while the database was slow";

  // Once the database answers again the new owners are listened for: a write
  // from the other process to one of them reaches its subscriber here.
  owner_id late = owner;
  late[0] ^= 0xa5;
  client subscriber, writer;
  ASSERT_FALSE(subscriber.connect(first_->port()));
  ASSERT_FALSE(writer.connect(second_->port()));
  // Subscribed once the probe after it is answered.
  subscriber.send(request(late, std::nullopt, subscription_flag::subscribe, {}, {whole_fingerprint({})}));
  subscriber.send(probe());
  for (auto m = subscriber.read(); m && decoded(*m).owner != probe_owner; m = subscriber.read()) {
  }
  writer.send(request(late, key, subscription_flag::none, {{make_timestamp(50), framed_change(20, 4)}}));
  std::set<timestamp_bytes> heard;
  ASSERT_TRUE(receive_changes(subscriber, heard, 1));
  EXPECT_EQ(heard, (std::set<timestamp_bytes>{make_timestamp(50)}));
}

// The connection to the database drops after a write committed but before its
// answer came: the write is run again, finds its changes stored, and the
// devices subscribed to the owner on that process still hear of them.
TEST_F(TwoProcesses, AWriteWhoseAnswerWasLostAfterItsCommitIsStillBroadcast) {
  const auto colon = url_.rfind(':'), slash = url_.rfind('/');
  ASSERT_TRUE(colon != std::string::npos && slash > colon);
  lossy_proxy proxy(static_cast<unsigned short>(std::stoi(url_.substr(colon + 1, slash - colon - 1))));
  ASSERT_NE(proxy.port(), 0);
  const std::string through = url_.substr(0, colon + 1) + std::to_string(proxy.port()) + url_.substr(slash);
  auto relay = relay_process::start(SORBEL_RELAY_BINARY, {"--listen", "127.0.0.1:0", "--database", through});
  ASSERT_TRUE(relay);

  client writer, reader;
  ASSERT_FALSE(writer.connect(relay->port()));
  ASSERT_FALSE(reader.connect(relay->port()));
  const change first{make_timestamp(10), framed_change(16, 1)};
  writer.send(request(owner, key, subscription_flag::subscribe, {first}));
  reader.send(request(owner, std::nullopt, subscription_flag::subscribe, {}, {whole_fingerprint({first.timestamp})}));
  reader.send(probe());
  for (auto m = reader.read(); m && decoded(*m).owner != probe_owner; m = reader.read()) {
  }

  proxy.lose_next_write_answer();
  const std::vector<change> sent{{make_timestamp(20), framed_change(40, 2)}, {make_timestamp(21, 0, 5), framed_change(3, 3)}};
  writer.send(request(owner, key, subscription_flag::none, sent));
  writer.send(probe());
  ASSERT_TRUE(writer.read());
  ASSERT_TRUE(proxy.lost_one()) << "the write's answer was not lost";
  // The broadcast went out before the writer's answer; a probe answered first means there was none.
  reader.send(probe());
  const auto heard = reader.read();
  ASSERT_TRUE(heard);
  const message m = decoded(*heard);
  ASSERT_EQ(m.type, message_type::broadcast);
  EXPECT_EQ(m.changes, sent);
  // Stored once: the other processes answer with exactly these.
  client other;
  ASSERT_FALSE(other.connect(second_->port()));
  other.send(request(owner, std::nullopt, subscription_flag::none, {}, {listing({})}));
  std::set<timestamp_bytes> held;
  for (const auto& c : decoded(*other.read()).changes) held.insert(c.timestamp);
  EXPECT_EQ(held, (std::set<timestamp_bytes>{first.timestamp, sent[0].timestamp, sent[1].timestamp}));
}

TEST_F(TwoProcesses, AKilledProcessLosesNothingItAcknowledged) {
  std::atomic<std::size_t> acknowledged{0};
  std::vector<change> sent;
  for (std::size_t i = 0; i < 4000; ++i) sent.push_back({make_timestamp(1'000 + i), framed_change(40, static_cast<std::uint8_t>(i))});
  client device;
  ASSERT_FALSE(device.connect(first_->port()));
  std::thread killer([&] {
    while (acknowledged < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    first_->kill(SIGKILL);
  });
  // Each write is followed by a probe: its answer means the write before it was stored.
  for (std::size_t i = 0; i < sent.size(); i += 2) {
    if (!device.try_send(request(owner, key, subscription_flag::none, {sent[i], sent[i + 1]})) || !device.try_send(probe())) break;
    const auto answer = device.read();
    if (!answer) break;
    acknowledged = i + 2;
  }
  killer.join();
  ASSERT_LT(acknowledged.load(), sent.size()) << "the process was not killed mid-stream";

  client again;
  ASSERT_FALSE(again.connect(second_->port()));
  again.send(request(owner, std::nullopt, subscription_flag::subscribe, {}, {listing({})}));
  std::set<timestamp_bytes> held;
  for (const auto& c : decoded(*again.read()).changes) held.insert(c.timestamp);
  // The answer is bounded in size; ask on with what it already sent until it has nothing more.
  while (true) {
    again.send(request(owner, std::nullopt, subscription_flag::none, {}, {listing(held)}));
    again.send(probe());
    const message m = decoded(*again.read());
    if (m.owner == probe_owner) break;
    for (const auto& c : m.changes) held.insert(c.timestamp);
    again.read();
  }
  for (std::size_t i = 0; i < acknowledged; ++i) ASSERT_TRUE(held.contains(sent[i].timestamp)) << i;
}

}  // namespace
}  // namespace sorbel::relay
