// Relay figures over PostgreSQL for `make bench`, as "name: value unit" lines:
// - requests per second through two relay processes on one PostgreSQL, against
//   one relay process on SQLite: 8 writers of one-change Requests, each for an
//   owner of its own, spread over the processes, and 2 subscribers of every
//   owner, one per process where there are two; timed until both subscribers
//   heard every change;
// - the time from a write on one process until a subscriber on the other hears
//   it (p95 of 300 single writes);
// - the answer to 16 differing Fingerprint ranges over 10^6 timestamps stored
//   in PostgreSQL, through the request handler (p50, index loaded).
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "index.hpp"
#include "owner_registry.hpp"
#include "postgres_support.hpp"
#include "quick.hpp"
#include "relay_process.hpp"
#include "request_handler.hpp"
#include "test_support.hpp"
#include "ws_client.hpp"

using namespace sorbel::relay;
using namespace sorbel::relay::test;
using clock_type = std::chrono::steady_clock;

namespace {

using sorbel::bench::sized;

const write_key key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const int writers = sized(8, 2);
const int per_writer = sized(3000, 50);

owner_id owner_of(int w) {
  owner_id o{};
  o.fill(0x40);
  o[0] = static_cast<std::uint8_t>(w);
  return o;
}

bytes write_request(const owner_id& owner, std::uint64_t millis, std::uint8_t node, const bytes& change) {
  message m;
  m.owner = owner;
  m.key = key;
  m.changes = {{make_timestamp(millis, 0, node), change}};
  return encode_message(m);
}

bytes subscribe(const owner_id& owner) {
  message m;
  m.owner = owner;
  m.flag = subscription_flag::subscribe;
  return encode_message(m);
}

// An answer that always comes: a timestamp no relay holds for an owner nobody writes.
bytes probe() {
  message m;
  m.owner.fill(0xee);
  range r;
  r.type = range_type::timestamps;
  r.timestamps = {make_timestamp(1)};
  m.ranges = {r};
  return encode_message(m);
}

double requests_per_second(const std::vector<unsigned short>& ports) {
  // Every round writes timestamps of its own: a stored one would be neither new nor broadcast.
  static std::uint64_t round = 0;
  const std::uint64_t base = 1'700'000'000'000 + 10'000'000 * ++round;
  std::vector<std::unique_ptr<client>> subscribers;
  for (int s = 0; s < 2; ++s) {
    subscribers.push_back(std::make_unique<client>());
    if (subscribers.back()->connect(ports[static_cast<std::size_t>(s) % ports.size()])) std::abort();
    for (int w = 0; w < writers; ++w) subscribers.back()->send(subscribe(owner_of(w)));
    subscribers.back()->send(probe());
    subscribers.back()->read();
  }
  const bytes change = framed_change(60);
  std::vector<std::vector<bytes>> requests(writers);
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < per_writer; ++i)
      requests[static_cast<std::size_t>(w)].push_back(
          write_request(owner_of(w), base + static_cast<std::uint64_t>(i), static_cast<std::uint8_t>(w), change));
  std::vector<std::unique_ptr<client>> sockets;
  for (int w = 0; w < writers; ++w) {
    sockets.push_back(std::make_unique<client>());
    if (sockets.back()->connect(ports[static_cast<std::size_t>(w) % ports.size()])) std::abort();
  }
  const auto start = clock_type::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (const auto& r : requests[static_cast<std::size_t>(w)]) sockets[static_cast<std::size_t>(w)]->send(r);
    });
  std::vector<std::thread> readers;
  for (auto& s : subscribers)
    readers.emplace_back([&s] {
      std::size_t heard = 0;
      while (heard < static_cast<std::size_t>(writers * per_writer)) {
        const auto m = s->read();
        if (!m) std::abort();
        auto decoded = decode_message(*m);
        heard += std::get<decoded_message>(decoded).value.changes.size();
      }
    });
  for (auto& t : readers) t.join();
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  for (auto& t : threads) t.join();
  return writers * per_writer / seconds;
}

double broadcast_p95_ms(unsigned short from, unsigned short to) {
  const owner_id owner = owner_of(99);
  client writer, reader;
  if (writer.connect(from) || reader.connect(to)) std::abort();
  reader.send(subscribe(owner));
  reader.send(probe());
  reader.read();
  std::vector<double> times;
  const bytes change = framed_change(60);
  for (std::uint64_t i = 0; i < sized<std::uint64_t>(300, 5); ++i) {
    const auto start = clock_type::now();
    // Stamped in the past: the relay refuses what lies too far ahead of its clock.
    writer.send(write_request(owner, 1'750'000'000'000 + i, 1, change));
    if (!reader.read()) std::abort();
    times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() * 95 / 100];
}

class discarding_peer : public peer {
public:
  void send(shared_bytes m) override { last = std::move(m); }
  shared_bytes last;
};

double fingerprint_answer_ms(const std::string& url) {
  auto opened = postgres_storage::open(url, "bench");
  auto& store = *std::get<std::unique_ptr<postgres_storage>>(opened);
  const owner_id owner = owner_of(77);
  std::vector<timestamp_bytes> stamps;
  std::vector<change> batch;
  for (std::uint64_t i = 0; i < sized<std::uint64_t>(1'000'000, 20'000); ++i) {
    stamps.push_back(make_timestamp(1'600'000'000'000 + i * 7, static_cast<std::uint16_t>(i % 3), 1));
    batch.push_back({stamps.back(), framed_change(8)});
    if (batch.size() == 50'000) {
      store.write_changes(owner, batch, ~std::uint64_t{0});
      batch.clear();
    }
  }
  if (!batch.empty()) store.write_changes(owner, batch, ~std::uint64_t{0});
  owner_registry registry(64);
  request_handler handler(store, registry, {});
  discarding_peer device;
  std::mt19937_64 rng(5);
  std::vector<double> times;
  for (int run = 0; run < sized(61, 3); ++run) {
    message m;
    m.owner = owner;
    for (std::size_t i = 1; i <= 16; ++i) {
      range r;
      r.type = range_type::fingerprint;
      if (i < 16) r.bound = stamps[i * stamps.size() / 16];
      for (auto& b : r.fingerprint) b = static_cast<std::uint8_t>(rng());
      m.ranges.push_back(r);
    }
    const bytes request = encode_message(m);
    const auto start = clock_type::now();
    handler.handle(device, request);
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (!device.last || device.last->size() < 100) std::abort();
    // The first run loads the index from storage.
    if (run > 0) times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  postgres_server* pg = postgres_server::shared(postgres_server::durability::like_sqlite);
  if (!pg) {
    std::fprintf(stderr, "relay scale bench skipped: %s\n", postgres_server::why_absent().c_str());
    return 0;
  }
  temp_folder folder;
  double sqlite_rate = 0;
  {
    auto one = relay_process::start(SORBEL_RELAY_BINARY, {"--listen", "127.0.0.1:0", "--data", folder.path().string()});
    if (!one) return 1;
    sqlite_rate = requests_per_second({one->port()});
  }
  const std::string url = pg->fresh_database();
  if (auto failed = migrate_postgres(url)) {
    std::fprintf(stderr, "%s\n", failed->message.c_str());
    return 1;
  }
  auto a = relay_process::start(SORBEL_RELAY_BINARY, {"--listen", "127.0.0.1:0", "--database", url});
  auto b = relay_process::start(SORBEL_RELAY_BINARY, {"--listen", "127.0.0.1:0", "--database", url});
  if (!a || !b) return 1;
  const double pg_rate = requests_per_second({a->port(), b->port()});
  // How the rate grows from one process to two: what holds it is the process or the database.
  const double pg_one = requests_per_second({a->port()});
  std::printf("relay requests (postgres, 2 processes): %.0f requests/s\n", pg_rate);
  std::printf("relay requests (postgres, 1 process): %.0f requests/s\n", pg_one);
  std::printf("relay requests (one sqlite process): %.0f requests/s\n", sqlite_rate);
  std::printf("relay requests (postgres, 2 processes) vs one sqlite process (goal 1.5): %.2f ratio\n", pg_rate / sqlite_rate);
  std::printf("relay cross-process broadcast p95 (goal 100): %.2f ms\n", broadcast_p95_ms(a->port(), b->port()));
  std::printf("relay fingerprint answer 1e6 (postgres) (goal 5): %.3f ms\n", fingerprint_answer_ms(pg->fresh_database_migrated()));
  return 0;
}
