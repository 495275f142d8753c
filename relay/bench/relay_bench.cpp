// Relay figures for `make bench`, as "name: value unit" lines:
// - requests per second: one-change Requests from 8 loopback sockets, stored and
//   broadcast to one subscriber, on the relay's one thread; and the same
//   Requests handed to the handler directly, without sockets;
// - the answer to 16 differing Fingerprint ranges over 10^6 stored timestamps (p50);
// - loading an owner's index of 10^6 timestamps from storage;
// - on SQLite and on PostgreSQL, the p99 round trip of 20 ordinary devices and the
//   p99 of new devices' connection and first round trip (each from a network of
//   its own), alone and under each kind of hostile load from many loopback
//   networks (maximal range requests, a connection flood, 1,024 slow readers,
//   small requests for large answers, owner churn, health checks); the worst of
//   all is the figure;
// - on each engine, the bytes on disk over what the quota counted, after a
//   realistic load (changes of recipe sizes) and one of the smallest changes;
// - refusing a Request of 10^6 one-byte timestamps;
// - resident memory after 10^5 owners were named, 60 per connection.
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <sodium.h>
#include <unistd.h>

#include "index.hpp"
#include "owner_registry.hpp"
#include "request_handler.hpp"
#include "responder.hpp"
#include "server.hpp"
#include "storage.hpp"
#include "storage_postgres.hpp"
#include "postgres_support.hpp"
#include "quick.hpp"
#include "requests.hpp"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using namespace sorbel::relay;
using sorbel::relay::test::ask_for_everything;
using sorbel::relay::test::postgres_server;
using clock_type = std::chrono::steady_clock;

namespace {

using sorbel::bench::sized;

// The one owner that every change request writes to and that most asks name. Other owners are made
// by copying it and overwriting a few bytes, so they never equal it.
const owner_id owner = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
// Write key attached to each change request. Subscribe and asking requests are built without it.
const write_key key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Only the last node-id byte varies, so writers given different `node` values never collide even
// when their millis and counter match.
timestamp_bytes stamp(std::uint64_t millis, std::uint16_t counter, std::uint8_t node) {
  return make_timestamp(millis, counter, node_id{0, 0, 0, 0, 0, 0, 0, node});
}

// Shaped like a sealed change: nonce_length filler bytes, the varint of `length`, then `length`
// body bytes, all 9s. framed(0) is the smallest change the benches write.
bytes framed(std::size_t length) {
  bytes out(nonce_length, 9);
  append_varint(out, length);
  out.insert(out.end(), length, 9);
  return out;
}

// A keyed request carrying a single change at (millis, counter 0, node).
bytes one_change_request(std::uint64_t millis, std::uint8_t node, const bytes& change) {
  builder_options options;
  options.type = message_type::request;
  options.key = key;
  message_builder b(owner, options);
  b.add_message(stamp(millis, 0, node), change);
  return b.unwrap();
}

// Carries no key and no changes, only the subscribe flag, so later writes to `owner` are broadcast
// to whoever sent it.
bytes subscribe_request() {
  builder_options options;
  options.type = message_type::request;
  options.flag = subscription_flag::subscribe;
  message_builder b(owner, options);
  return b.unwrap();
}

// Counts what the handler sends and drops the bytes, so the direct bench times the handler with no
// transport behind it.
class discarding_peer : public peer {
public:
  void send(shared_bytes) override { ++received; }
  std::size_t received = 0;
};

// The path holds the pid and is removed before use, so a run never starts from a leftover store.
// It is not created here; opening storage or the relay works on it.
std::filesystem::path fresh_folder(const char* name) {
  auto path = std::filesystem::temp_directory_path() / ("sorbel-relay-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  return path;
}

// Both request benches use these two counts, so their rates cover the same 8 × 4,000 = 32,000
// requests.
const int writers = sized(8, 2);
const int per_writer = sized(4000, 50);

// Each writer thread writes on its own socket while this thread reads the subscriber. Timing ends
// when one broadcast per request has arrived, so the figure covers parsing, storing and
// broadcasting.
double requests_with_sockets() {
  const auto folder = fresh_folder("sockets");
  relay_config config;
  config.port = 0;
  config.data = folder;
  // Raised so the relay's message-rate limit never throttles the writers.
  config.max_messages_per_second = 1e9;
  auto created = server::create(config);
  // std::get throws if create returned an error string instead of a server.
  auto& relay = *std::get<std::unique_ptr<server>>(created);
  std::thread relay_thread([&] { relay.run(); });
  // With port 0 the OS picks a free port, and port() reports it.
  const unsigned short port = relay.port();

  const auto connect = [&](websocket::stream<tcp::socket>& ws) {
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.handshake("127.0.0.1", "/");
    ws.binary(true);
  };

  // Every client socket here is used only with blocking calls, so this context is never run.
  boost::asio::io_context ioc;
  websocket::stream<tcp::socket> subscriber(ioc);
  connect(subscriber);
  subscriber.write(boost::asio::buffer(subscribe_request()));
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> sockets;
  for (int w = 0; w < writers; ++w) {
    sockets.push_back(std::make_unique<websocket::stream<tcp::socket>>(ioc));
    connect(*sockets.back());
  }
  // Give the subscribe time to land before the writes start.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bytes change = framed(60);
  const auto start = clock_type::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < per_writer; ++i)
        sockets[static_cast<std::size_t>(w)]->write(
            boost::asio::buffer(one_change_request(1'700'000'000'000 + static_cast<std::uint64_t>(i), static_cast<std::uint8_t>(w), change)));
    });
  beast::flat_buffer buffer;
  // Reads exactly writers × per_writer messages, so it waits for the last broadcast and counts on
  // one broadcast per request.
  for (int received = 0; received < writers * per_writer; ++received) {
    subscriber.read(buffer);
    buffer.consume(buffer.size());
  }
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  // Writers are joined only after the clock stops, so their shutdown is not timed.
  for (auto& t : threads) t.join();
  relay.stop();
  relay_thread.join();
  std::filesystem::remove_all(folder);
  // For example, 32,000 requests in 2 s gives 16,000 requests/s.
  return writers * per_writer / seconds;
}

// The requests are all built before the clock starts, so only handle() is timed. The socket bench
// builds its requests inside the timed loop.
double requests_without_sockets() {
  const auto folder = fresh_folder("direct");
  auto store = std::move(std::get<std::unique_ptr<storage>>(open_sqlite_storage(folder)));
  owner_registry registry(64);
  request_handler handler(*store, registry, {});
  discarding_peer subscriber, writer;
  // Subscribing first makes every later write broadcast to `subscriber`, the same work the socket
  // bench does.
  handler.handle(subscriber, subscribe_request());
  const bytes change = framed(60);
  std::vector<bytes> requests;
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < per_writer; ++i)
      requests.push_back(one_change_request(1'700'000'000'000 + static_cast<std::uint64_t>(i), static_cast<std::uint8_t>(w), change));
  const auto start = clock_type::now();
  for (const auto& r : requests) handler.handle(writer, r);
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  std::filesystem::remove_all(folder);
  return static_cast<double>(requests.size()) / seconds;
}

// Timestamps rise 7 ms apart with the counter cycling 0, 1, 2, all on node 1, so they are sorted
// and unique. The reserve is always 10^6, even when fewer are made.
std::vector<timestamp_bytes> million_stamps() {
  std::vector<timestamp_bytes> stamps;
  stamps.reserve(1'000'000);
  for (std::uint64_t i = 0; i < sized<std::uint64_t>(1'000'000, 20'000); ++i) stamps.push_back(stamp(1'600'000'000'000 + i * 7, static_cast<std::uint16_t>(i % 3), 1));
  return stamps;
}

double fingerprint_answer_p50(const std::vector<timestamp_bytes>& stamps) {
  timestamp_index index;
  index.load(stamps);
  // A fixed seed makes the random fingerprints, and so the work, the same on every run.
  std::mt19937_64 rng(5);
  std::vector<double> times;
  for (int run = 0; run < sized(60, 3); ++run) {
    // 16 ranges at the device's bucket ends, every fingerprint different from ours.
    std::vector<range> ranges;
    for (std::size_t i = 1; i <= 16; ++i) {
      range r;
      r.type = range_type::fingerprint;
      // Range i ends at the stamp i/16 of the way in; with 10^6 stamps, range 1 ends at
      // stamps[62,500]. The sixteenth keeps its default bound.
      if (i < 16) r.bound = stamps[i * stamps.size() / 16];
      for (auto& b : r.fingerprint) b = static_cast<std::uint8_t>(rng());
      ranges.push_back(r);
    }
    const auto start = clock_type::now();
    message_builder builder(owner, {});
    // The content lookup yields nothing for every timestamp, so the time is spent on the index and
    // the builder.
    respond_to_ranges(index, [](const timestamp_bytes&) { return std::optional<bytes>(); }, ranges, builder);
    const bytes reply = builder.unwrap();
    times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    // A reply under 100 bytes means nothing was answered, so the timing would be meaningless and
    // the bench stops.
    if (reply.size() < 100) std::abort();
  }
  std::sort(times.begin(), times.end());
  // The median: of 60 sorted runs, times[30].
  return times[times.size() / 2];
}

// Storage is filled first, untimed. Then only the registry's first index() call for the owner is
// timed, which loads that owner's timestamps from storage.
double index_load_ms(const std::vector<timestamp_bytes>& stamps) {
  const auto folder = fresh_folder("load");
  auto store = std::move(std::get<std::unique_ptr<storage>>(open_sqlite_storage(folder)));
  std::vector<change> batch;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    batch.push_back({stamps[i], framed(8)});
    // Flushing on the last element writes the final partial batch too; 10^6 stamps make 50 full
    // batches. The quota of the largest uint64 never refuses a write.
    if (batch.size() == 20'000 || i + 1 == stamps.size()) {
      store->write_changes(owner, batch, ~std::uint64_t{0});
      batch.clear();
    }
  }
  owner_registry registry(64);
  const auto start = clock_type::now();
  const timestamp_index* index = registry.index(owner, *store);
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  // An index that is missing or short would make the time meaningless.
  if (!index || index->size() != stamps.size()) std::abort();
  std::filesystem::remove_all(folder);
  return ms;
}

// Default settings on a free port. std::get throws if create failed.
std::unique_ptr<server> start_relay(const std::filesystem::path& folder) {
  relay_config config;
  config.port = 0;
  config.data = folder;
  auto created = server::create(config);
  return std::move(std::get<std::unique_ptr<server>>(created));
}

using ws_stream = websocket::stream<tcp::socket>;

// Connects from `from` (a loopback address); false when refused.
bool connect_from(ws_stream& ws, unsigned short port, const char* from) {
  // Binding to `from` before connecting gives each connection its own loopback source, so the
  // relay counts it against that address's network.
  beast::error_code ec;
  ws.next_layer().open(tcp::v4(), ec);
  ws.next_layer().bind({boost::asio::ip::make_address(from), 0}, ec);
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return false;
  // Zero lifts Beast's read limit, so answers of any size can be read.
  ws.read_message_max(0);
  ws.handshake("127.0.0.1", "/", ec);
  ws.binary(true);
  return !ec;
}

// A subscribe that lists `count` one-byte timestamps the relay lacks, so it is always answered.
bytes asking_request(std::size_t count, const owner_id& who = owner) {
  builder_options options;
  options.type = message_type::request;
  options.flag = subscription_flag::subscribe;
  options.total_max_size = 4'000'000;
  options.ranges_max_size = 4'000'000;
  message_builder b(who, options);
  timestamps_block block;
  for (std::size_t i = 0; i < count; ++i) block.add(stamp(1 + i, 0, 3));
  b.add_timestamps({}, block);
  return b.unwrap();
}

// `none` is the baseline run with no hostile threads.
enum class hostility { none, maximal_ranges, connection_flood, slow_readers, amplification, owner_churn, health_checks };

// A loopback address of network `net` (a /24 of its own) for the `n`th connection from it.
std::string address(int first, int net, int n) {
  return "127." + std::to_string(first) + "." + std::to_string(net % 256) + "." + std::to_string(1 + n % 250);
}

void write_changes(unsigned short port, std::size_t count, std::size_t length) {
  boost::asio::io_context ioc;
  ws_stream writer(ioc);
  if (!connect_from(writer, port, "127.2.250.1")) std::abort();
  for (std::size_t done = 0; done < count;) {
    builder_options options;
    options.type = message_type::request;
    options.key = key;
    message_builder b(owner, options);
    const std::size_t n = std::min<std::size_t>(count - done, 20'000);
    for (std::size_t i = 0; i < n; ++i) b.add_message(stamp(1'700'000'000'000 + done + i, 0, 1), framed(length));
    done += n;
    writer.write(boost::asio::buffer(b.unwrap()));
  }
  // A request answered after all of them: they are stored.
  writer.write(boost::asio::buffer(asking_request(1)));
  beast::flat_buffer buffer;
  writer.read(buffer);
}

struct figures {
  double ordinary_p99 = 0;
  double new_device_p99 = 0;
};

// Takes the vector by value, so sorting leaves the caller's samples alone. The index is clamped to
// the last element: 800 samples give v[792], 40 give v[39], 1 gives v[0].
double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The p99 of 20 ordinary devices' round trips, and of new devices' connection and
// first round trip (each from a network of its own), while `kind` runs against a
// relay on SQLite or, given `database`, on PostgreSQL.
figures under_attack(hostility kind, const std::optional<std::string>& database) {
  const auto folder = fresh_folder("hostile");
  relay_config config;
  config.port = 0;
  config.data = folder;
  config.database = database;
  // Only churn lowers the cap on loaded owners. Its thousands of named owners then far exceed 512
  // and must push others out.
  if (kind == hostility::owner_churn) config.max_loaded_owners = 512;
  auto created = server::create(config);
  // Prints the relay's error before stopping, since the figures need a running relay.
  if (!std::holds_alternative<std::unique_ptr<server>>(created)) {
    std::fprintf(stderr, "relay: %s\n", std::get<std::string>(created).c_str());
    std::abort();
  }
  auto relay = std::move(std::get<std::unique_ptr<server>>(created));
  std::thread relay_thread([&] { relay->run(); });
  const unsigned short port = relay->port();
  // The owner the attacks ask about: 2,000 changes of 400 bytes, or for
  // amplification 120,000 of one byte.
  if (kind == hostility::amplification) write_changes(port, sized(120'000, 2000), 1);
  else write_changes(port, sized(2000, 200), 400);
  std::atomic<bool> stop{false};
  std::vector<std::thread> hostile;
  // Makes one attacker thread. A reading one writes and reads as fast as the relay answers. A
  // non-reading one opens its socket first with a 4,096-byte receive buffer, so unread answers
  // back up toward the relay, and it sleeps 5 ms between writes. Every thread captures `stop` by
  // reference, which holds because they are all joined before this function returns.
  const auto asker = [&](std::string from, bytes ask, bool reads) {
    return std::thread([&stop, port, from = std::move(from), ask = std::move(ask), reads] {
      boost::asio::io_context ioc;
      ws_stream ws(ioc);
      if (!reads) {
        ws.next_layer().open(tcp::v4());
        ws.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(4096));
      }
      if (!connect_from(ws, port, from.c_str())) return;
      beast::flat_buffer buffer;
      while (!stop) {
        beast::error_code ec;
        ws.write(boost::asio::buffer(ask), ec);
        if (!ec && reads) ws.read(buffer, ec);
        if (ec) return;
        buffer.consume(buffer.size());
        if (!reads) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  };
  if (kind == hostility::maximal_ranges) {
    // The largest list the range budget admits, answered; and 10^6 timestamps, refused.
    for (int i = 0; i < sized(4, 1); ++i) hostile.push_back(asker(address(3, i, 0), asking_request(29'000), true));
    hostile.emplace_back([&] {
      // Each try at the refused size reconnects, cycling over 64 networks and a new host each
      // time, so one refusal does not end the attack.
      const bytes huge = asking_request(990'000);
      for (int n = 0; !stop; ++n) {
        boost::asio::io_context ioc;
        ws_stream ws(ioc);
        if (!connect_from(ws, port, address(4, n % 64, n).c_str())) continue;
        beast::error_code ec;
        ws.write(boost::asio::buffer(huge), ec);
        beast::flat_buffer buffer;
        ws.read(buffer, ec);
      }
    });
  } else if (kind == hostility::connection_flood) {
    // 70 networks, 30 WebSockets and 30 bare TCP connections each, held.
    hostile.emplace_back([&] {
      boost::asio::io_context ioc;
      std::vector<std::unique_ptr<ws_stream>> sockets;
      std::vector<std::unique_ptr<tcp::socket>> bare;
      const tcp::endpoint target{boost::asio::ip::make_address("127.0.0.1"), port};
      for (int net = 0; net < sized(70, 4) && !stop; ++net)
        for (int i = 0; i < sized(30, 3) && !stop; ++i) {
          sockets.push_back(std::make_unique<ws_stream>(ioc));
          connect_from(*sockets.back(), port, address(3, net, i).c_str());
          auto s = std::make_unique<tcp::socket>(ioc);
          beast::error_code ec;
          s->open(tcp::v4(), ec);
          s->bind({boost::asio::ip::make_address(address(4, net, i)), 0}, ec);
          s->connect(target, ec);
          bare.push_back(std::move(s));
        }
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  } else if (kind == hostility::slow_readers) {
    // 1,024 connections from 32 networks that ask and never read.
    hostile.emplace_back([&] {
      boost::asio::io_context ioc;
      std::vector<std::unique_ptr<ws_stream>> slow;
      const bytes ask = asking_request(1);
      // Host i/32 on network i%32 gives 32 connections per network; a refused one is dropped from
      // `slow`.
      for (int i = 0; i < sized(1024, 32) && !stop; ++i) {
        slow.push_back(std::make_unique<ws_stream>(ioc));
        slow.back()->next_layer().open(tcp::v4());
        slow.back()->next_layer().set_option(boost::asio::socket_base::receive_buffer_size(4096));
        if (!connect_from(*slow.back(), port, address(3, i % 32, i / 32).c_str())) slow.pop_back();
      }
      // Repeated asks on sockets that never read, so the relay's answers pile up behind small
      // receive buffers.
      for (int round = 0; round < sized(20, 2) && !stop; ++round)
        for (auto& c : slow) {
          beast::error_code ec;
          c->write(boost::asio::buffer(ask), ec);
        }
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  } else if (kind == hostility::amplification) {
    // Empty Timestamps ranges for the owner of 120,000 changes: 4 that read, 32 that do not.
    for (int i = 0; i < sized(4, 1); ++i) hostile.push_back(asker(address(3, i, 0), ask_for_everything(owner), true));
    // The 32 non-reading askers share 8 networks, 4 from each.
    for (int i = 0; i < sized(32, 2); ++i) hostile.push_back(asker(address(4, i % 8, i / 8), ask_for_everything(owner), false));
  } else if (kind == hostility::owner_churn) {
    // 2,048 owners held subscribed, and 256 sockets from 16 networks naming a new owner a second each.
    hostile.emplace_back([&] {
      boost::asio::io_context ioc;
      std::vector<std::unique_ptr<ws_stream>> held;
      std::uint32_t named = 0;
      // Each of these sockets names 60 owners in turn and keeps reading answers. The last byte
      // 0xaa keeps these owners apart from the churners' 0xbb, the sweep's 0xcc and `owner`.
      for (int s = 0; s < sized(32, 2); ++s) {
        held.push_back(std::make_unique<ws_stream>(ioc));
        if (!connect_from(*held.back(), port, address(5, s, 0).c_str())) continue;
        for (int o = 0; o < 60; ++o, ++named) {
          owner_id who = owner;
          // The running count fills the first four bytes, so each name is a new owner.
          std::memcpy(who.data(), &named, sizeof named);
          who[15] = 0xaa;
          beast::error_code ec;
          held.back()->write(boost::asio::buffer(asking_request(1, who)), ec);
          beast::flat_buffer buffer;
          if (!ec) held.back()->read(buffer, ec);
        }
      }
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    for (int t = 0; t < sized(16, 2); ++t)
      hostile.emplace_back([&, t] {
        boost::asio::io_context ioc;
        std::vector<std::unique_ptr<ws_stream>> sockets;
        for (int i = 0; i < sized(16, 2); ++i) {
          sockets.push_back(std::make_unique<ws_stream>(ioc));
          if (!connect_from(*sockets.back(), port, address(6, t, i).c_str())) sockets.pop_back();
        }
        // Each thread counts from its own base, thread t from t × 2^24, so no two threads name the
        // same owner. Pre-incrementing makes the first owner base + 1.
        std::uint32_t n = static_cast<std::uint32_t>(t) << 24;
        while (!stop) {
          for (auto& ws : sockets) {
            owner_id who = owner;
            std::memcpy(who.data(), &++n, sizeof n);
            who[15] = 0xbb;
            beast::error_code ec;
            ws->write(boost::asio::buffer(asking_request(1, who)), ec);
            beast::flat_buffer buffer;
            if (!ec) ws->read(buffer, ec);
          }
          // 1000 / 16 is 62 in integer division, so each pass over the sockets is followed by a 62
          // ms pause.
          std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 16));
        }
      });
  } else if (kind == hostility::health_checks) {
    // Each checker opens a fresh TCP connection from 127.3.i.1 for every GET /health (version 11
    // is HTTP/1.1) and retries at once if the connect fails.
    for (int i = 0; i < sized(32, 2); ++i)
      hostile.emplace_back([&, i] {
        while (!stop) {
          boost::asio::io_context ioc;
          beast::tcp_stream stream(ioc);
          beast::error_code ec;
          stream.socket().open(tcp::v4(), ec);
          stream.socket().bind({boost::asio::ip::make_address(address(3, i, 0)), 0}, ec);
          stream.connect(tcp::endpoint{boost::asio::ip::make_address("127.0.0.1"), port}, ec);
          if (ec) continue;
          beast::http::request<beast::http::empty_body> req{beast::http::verb::get, "/health", 11};
          req.set(beast::http::field::host, "127.0.0.1");
          beast::http::write(stream, req, ec);
          beast::flat_buffer buffer;
          beast::http::response<beast::http::string_body> res;
          if (!ec) beast::http::read(stream, buffer, res, ec);
        }
      });
  }
  // Lets the attack take hold before measuring. The flood gets 3,000 ms so its connections are up
  // first; the rest get 500 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(sized(kind == hostility::connection_flood ? 3000 : 500, 100)));
  std::vector<double> times, fresh_times;
  std::mutex times_mutex;
  std::vector<std::thread> ordinary;
  // The ordinary devices and newcomers ask about an owner with no stored changes, so their answers
  // stay small whichever owner the attack targets.
  const owner_id quiet = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  std::atomic<int> ordinary_done{0};
  const int ordinary_devices = sized(20, 3);
  for (int c = 0; c < ordinary_devices; ++c)
    ordinary.emplace_back([&, c] {
      boost::asio::io_context ioc;
      ws_stream ws(ioc);
      // A refused ordinary device ends the bench, since this figure assumes ordinary devices are
      // always admitted.
      if (!connect_from(ws, port, address(2, c, 0).c_str())) std::abort();
      // An owner of a few changes: an ordinary reconciliation.
      const bytes ask = asking_request(3, quiet);
      beast::flat_buffer buffer;
      // With 20 devices × 40 round trips there are 800 samples, so the p99 is the 792nd sorted
      // value.
      for (int i = 0; i < sized(40, 3); ++i) {
        const auto start = clock_type::now();
        beast::error_code ec;
        ws.write(boost::asio::buffer(ask), ec);
        if (!ec) ws.read(buffer, ec);
        if (ec) {
          std::fprintf(stderr, "ordinary device: %s (%u)\n", ec.message().c_str(), ws.reason().code);
          std::abort();
        }
        buffer.consume(buffer.size());
        const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        // `times` is shared by all ordinary threads, so each sample is pushed under the mutex.
        std::lock_guard lock(times_mutex);
        times.push_back(ms);
      }
      ++ordinary_done;
    });
  // New devices, one every 25 ms while the ordinary ones run; one refused counts as 10 s.
  std::thread newcomers([&] {
    // Keeps arriving until every ordinary device is done, and at least 40 times. Newcomer n comes
    // from 127.9.(n mod 256).1.
    for (int n = 0; ordinary_done < ordinary_devices || n < sized(40, 3); ++n) {
      const auto start = clock_type::now();
      boost::asio::io_context ioc;
      ws_stream ws(ioc);
      bool ok = connect_from(ws, port, address(9, n, 0).c_str());
      if (ok) {
        beast::error_code ec;
        ws.write(boost::asio::buffer(asking_request(3, quiet)), ec);
        beast::flat_buffer buffer;
        if (!ec) ws.read(buffer, ec);
        ok = !ec;
      }
      const double ms = ok ? std::chrono::duration<double, std::milli>(clock_type::now() - start).count() : 10'000;
      {
        std::lock_guard lock(times_mutex);
        fresh_times.push_back(ms);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  });
  // Shutdown order matters. Measuring threads finish first. The relay stops before the hostile
  // threads are joined, so their blocked reads and writes fail and they exit. reset() closes the
  // store before its folder is removed.
  for (auto& t : ordinary) t.join();
  newcomers.join();
  stop = true;
  relay->stop();
  relay_thread.join();
  for (auto& t : hostile) t.join();
  relay.reset();
  std::filesystem::remove_all(folder);
  return {p99(times), p99(fresh_times)};
}

// The longest the relay keeps another device waiting while one device writes
// 1 MB of the smallest changes (about 30,000) in one request: that device's
// longest round trip during the write, the median over several writes. On
// PostgreSQL with one storage thread, which both owners share.
double longest_hold_during_large_write_ms(const std::optional<std::string>& database) {
  const auto folder = fresh_folder("large-write");
  relay_config config;
  config.port = 0;
  config.data = folder;
  config.database = database;
  // One database connection makes the write and the other device's asks share one storage thread.
  config.database_connections = 1;
  auto created = server::create(config);
  if (!std::holds_alternative<std::unique_ptr<server>>(created)) std::abort();
  auto relay = std::move(std::get<std::unique_ptr<server>>(created));
  std::thread relay_thread([&] { relay->run(); });
  const unsigned short port = relay->port();
  boost::asio::io_context ioc;
  ws_stream writer(ioc), other(ioc);
  if (!connect_from(writer, port, "127.2.250.1") || !connect_from(other, port, "127.2.251.1")) std::abort();
  owner_id elsewhere = owner;
  // Flipping bits in the first byte gives another owner, so the other device's answers do not
  // depend on the owner being written.
  elsewhere[0] ^= 0x5a;
  const bytes ask = asking_request(1, elsewhere);
  beast::flat_buffer buffer;
  const auto exchange = [&](ws_stream& ws, const bytes& message) {
    ws.write(boost::asio::buffer(message));
    ws.read(buffer);
    buffer.consume(buffer.size());
  };
  // An exchange before any timing, so the other owner is already served when the measured writes
  // begin.
  exchange(other, ask);
  std::vector<double> longest;
  for (int w = 0; w < sized(7, 2); ++w) {
    // Each write's bases lie 100,000 ms apart, more than its up to 30,000 stamps span, so every
    // write stores only new timestamps.
    const std::uint64_t base = 1'700'000'000'000 + static_cast<std::uint64_t>(w) * 100'000;
    const auto request = [&](std::size_t n) {
      builder_options options;
      options.type = message_type::request;
      options.key = key;
      options.total_max_size = 2'000'000;
      message_builder b(owner, options);
      for (std::size_t i = 0; i < n; ++i) b.add_message(stamp(base + i, 0, 1), framed(0));
      return b.unwrap();
    };
    std::size_t count = sized<std::size_t>(30'000, 3000);
    bytes big = request(count);
    while (big.size() > sized<std::size_t>(1'000'000, 100'000)) big = request(count -= 500);
    std::atomic<bool> done{false};
    double worst = 0;
    // The asker uses its own buffer because this thread uses `buffer` at the same time. `worst` is
    // read only after join(), which orders its writes before the read.
    std::thread asker([&] {
      beast::flat_buffer own;
      while (!done) {
        const auto start = clock_type::now();
        other.write(boost::asio::buffer(ask));
        other.read(own);
        own.consume(own.size());
        worst = std::max(worst, std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
      }
    });
    // The write, then a request answered only after it: the write is stored.
    writer.write(boost::asio::buffer(big));
    exchange(writer, asking_request(1));
    done = true;
    asker.join();
    longest.push_back(worst);
  }
  relay->stop();
  relay_thread.join();
  relay.reset();
  std::filesystem::remove_all(folder);
  std::sort(longest.begin(), longest.end());
  // The median of the 7 sorted writes, longest[3].
  return longest[longest.size() / 2];
}

// Changes as devices send them: 16 owners with 3 devices each, requests of 1
// to 40 changes in turn, timestamps rising on each device's clock (the
// devices' clocks a few seconds apart). `size_of` gives each change's sealed size.
template <typename Size>
void write_load(storage& s, std::size_t count, Size size_of, std::uint64_t quota) {
  // A fixed seed makes the load the same on each run. Owner o has first byte o × 16 + 3 and last
  // byte o. Device d starts at +o × 977 + d × 3001 ms; for example, owner 2, device 1 starts at
  // +4,955 ms.
  std::mt19937 random(67);
  std::uniform_int_distribution<int> pick_owner(0, 15), pick_device(0, 2), batch(1, 40);
  std::uint64_t clocks[16][3];
  for (int o = 0; o < 16; ++o)
    for (int d = 0; d < 3; ++d) clocks[o][d] = 1'700'000'000'000 + static_cast<std::uint64_t>(o * 977 + d * 3001);
  for (std::size_t done = 0; done < count;) {
    const int o = pick_owner(random), d = pick_device(random);
    owner_id who = owner;
    who[0] = static_cast<std::uint8_t>(o * 16 + 3);
    who[15] = static_cast<std::uint8_t>(o);
    std::vector<change> changes;
    // Up to 40 changes per request, clipped so exactly `count` are written in all.
    const std::size_t n = std::min<std::size_t>(count - done, static_cast<std::size_t>(batch(random)));
    for (std::size_t i = 0; i < n; ++i) {
      clocks[o][d] += 1 + random() % 50;
      // Sealed bytes look random: nothing for an engine to compress.
      const std::size_t length = size_of(random);
      bytes sealed = framed(length);
      // Only the nonce and body are made random; the varint stays as framed() wrote it.
      randombytes_buf(sealed.data(), nonce_length);
      randombytes_buf(sealed.data() + sealed.size() - length, length);
      changes.push_back({stamp(clocks[o][d], static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(d + 1)), sealed});
    }
    // Any outcome but written stops the bench, since the ratio needs every change stored.
    if (s.write_changes(who, changes, quota).outcome != write_outcome::written) std::abort();
    done += n;
  }
}

// Recipe-sized changes: most a field's worth, some a whole method text, a few a long one.
std::size_t realistic_size(std::mt19937& random) {
  // About 60% are 40–249 bytes, 30% are 250–1,199, 8% are 1,200–3,999, and 2% are 4,000–19,999.
  const auto roll = random() % 100;
  if (roll < 60) return 40 + random() % 210;
  if (roll < 90) return 250 + random() % 950;
  if (roll < 98) return 1200 + random() % 2800;
  return 4000 + random() % 16000;
}

struct stored_vs_counted_figures {
  double realistic = 0;
  double smallest = 0;
};

std::uint64_t postgres_table_bytes(const std::string& url) {
  pg_connection c(PQconnectdb(url.c_str()));
  // pg_total_relation_size counts each table with its indexes and TOAST. If the query fails, 0 is
  // returned, which makes the ratio 0.
  PGresult* r = PQexec(c.get(), "select pg_total_relation_size('changes') + pg_total_relation_size('owners')");
  const std::uint64_t n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::stoull(PQgetvalue(r, 0, 0)) : 0;
  PQclear(r);
  return n;
}

// Bytes on disk over the bytes the quota counted: the SQLite file after its
// last connection closed (the log checkpointed into it), or PostgreSQL's
// tables with their indexes and TOAST.
stored_vs_counted_figures stored_vs_counted(postgres_server* pg) {
  const std::size_t realistic_count = sized<std::size_t>(60'000, 3'000), smallest_count = sized<std::size_t>(300'000, 10'000);
  const auto ratio = [&](std::size_t count, auto size_of) {
    // A quota of 2^40 bytes is far above any load here, so write_load's writes are never refused
    // for it.
    const std::uint64_t quota = 1ull << 40;
    if (pg) {
      const std::string url = pg->fresh_database_migrated();
      auto opened = postgres_storage::open(url, "bench");
      auto& s = *std::get<std::unique_ptr<postgres_storage>>(opened);
      write_load(s, count, size_of, quota);
      const auto counted = std::get<std::uint64_t>(s.total_bytes());
      return static_cast<double>(postgres_table_bytes(url)) / static_cast<double>(counted);
    }
    const auto folder = fresh_folder("stored-vs-counted");
    std::uint64_t counted = 0;
    {
      auto opened = open_sqlite_storage(folder);
      auto& s = *std::get<std::unique_ptr<storage>>(opened);
      write_load(s, count, size_of, quota);
      counted = std::get<std::uint64_t>(s.total_bytes());
    }
    const double on_disk = static_cast<double>(std::filesystem::file_size(folder / "relay.sqlite3"));
    std::filesystem::remove_all(folder);
    return on_disk / static_cast<double>(counted);
  };
  stored_vs_counted_figures f;
  f.realistic = ratio(realistic_count, realistic_size);
  // The smallest changes have a body of zero bytes: a nonce and a varint only.
  f.smallest = ratio(smallest_count, [](std::mt19937&) { return std::size_t{0}; });
  return f;
}

double refusal_of_a_million_ms() {
  const bytes huge = asking_request(1'000'000);
  std::vector<double> times;
  for (int run = 0; run < sized(20, 2); ++run) {
    message read;
    const auto start = clock_type::now();
    // Only the check is timed, with the default range limits. A verdict other than malformed means
    // the million was not refused, and the bench stops.
    const auto check = check_request(huge, {default_ranges_max_size, default_max_range_timestamps}, &read);
    times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    if (check.result != request_check::verdict::malformed) std::abort();
  }
  std::sort(times.begin(), times.end());
  // The median of 20 runs, times[10].
  return times[times.size() / 2];
}

double resident_mb() {
  // VmRSS is given in kB, so dividing by 1,024 gives MB; "VmRSS: 204800 kB" becomes 200. stod
  // skips the leading spaces and stops at " kB". Returns 0 where the file or line is absent.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// 10^5 owners named over connections without a token, 60 each (the cap per
// minute and connection), each asked about and so loaded.
double rss_after_owners() {
  const auto folder = fresh_folder("owners");
  auto relay = start_relay(folder);
  std::thread relay_thread([&] { relay->run(); });
  const unsigned short port = relay->port();
  std::uint32_t named = 0;
  const std::uint32_t owners = sized(100'000, 600);
  while (named < owners) {
    boost::asio::io_context ioc;
    ws_stream ws(ioc);
    // Each connection from a network of its own: this is the cache's figure, not admission's.
    if (!connect_from(ws, port, address(7, static_cast<int>(named / 60), static_cast<int>(named / 60 / 256)).c_str())) std::abort();
    beast::flat_buffer buffer;
    for (int i = 0; i < 60 && named < owners; ++i, ++named) {
      owner_id who = owner;
      std::memcpy(who.data(), &named, sizeof named);
      ws.write(boost::asio::buffer(asking_request(1, who)));
      beast::error_code ec;
      ws.read(buffer, ec);
      // A refused or failed answer would leave an owner unloaded and the figure too small, so it
      // stops.
      if (ec) {
        std::fprintf(stderr, "owner %u: %s (%u)\n", named, ec.message().c_str(), ws.reason().code);
        std::abort();
      }
      buffer.consume(buffer.size());
    }
  }
  const double mb = resident_mb();
  relay->stop();
  relay_thread.join();
  relay.reset();
  std::filesystem::remove_all(folder);
  return mb;
}

// The longest round trips of one device on a PostgreSQL relay while 8 sockets
// name `owners` owners in turn (60 per connection, then a new connection), and
// after they left them, through two sweeps of the owners no longer served.
std::pair<double, double> longest_round_trips_naming_and_sweeping_ms(const std::string& database, std::uint32_t owners) {
  const auto folder = fresh_folder("sweep");
  relay_config config;
  config.port = 0;
  config.data = folder;
  config.database = database;
  auto created = server::create(config);
  if (!std::holds_alternative<std::unique_ptr<server>>(created)) std::abort();
  auto relay = std::move(std::get<std::unique_ptr<server>>(created));
  std::thread relay_thread([&] { relay->run(); });
  const unsigned short port = relay->port();
  std::atomic<bool> naming{true};
  std::atomic<std::uint32_t> next{0};
  std::vector<std::thread> namers;
  // The 8 namers share one atomic counter, so each owner is named exactly once. A thread returns
  // once the counter passes `owners`.
  for (int t = 0; t < 8; ++t)
    namers.emplace_back([&, t] {
      for (int round = 0;; ++round) {
        boost::asio::io_context ioc;
        ws_stream ws(ioc);
        // Round r of thread t uses network t × 31 + r mod 31 and host 1 + r/31, so the threads'
        // networks never overlap.
        if (!connect_from(ws, port, address(8, t * 31 + round % 31, round / 31).c_str())) continue;
        for (int i = 0; i < 60; ++i) {
          const std::uint32_t n = next++;
          if (n >= owners) return;
          owner_id who = owner;
          std::memcpy(who.data(), &n, sizeof n);
          // The last byte 0xcc keeps these owners apart from every other owner set in the bench.
          who[15] = 0xcc;
          beast::error_code ec;
          ws.write(boost::asio::buffer(asking_request(1, who)), ec);
          beast::flat_buffer buffer;
          if (!ec) ws.read(buffer, ec);
          if (ec) break;
        }
      }
    });
  double worst = 0, worst_naming = 0;
  std::thread device([&] {
    boost::asio::io_context ioc;
    ws_stream ws(ioc);
    if (!connect_from(ws, port, "127.9.0.1")) std::abort();
    const bytes ask = asking_request(1);
    // Until two sweeps (10 s apart) have passed since the last owner was named
    // (a quick run only shows that the row still runs).
    std::optional<std::chrono::steady_clock::time_point> named_at;
    while (!named_at || std::chrono::steady_clock::now() - *named_at < std::chrono::seconds(sized(21, 0))) {
      // The first loop pass after the namers finish starts the sweep window. Every round trip
      // before it counts as naming, every one after it as sweeping.
      if (!naming && !named_at) named_at = std::chrono::steady_clock::now();
      const auto sent = std::chrono::steady_clock::now();
      ws.write(boost::asio::buffer(ask));
      beast::flat_buffer buffer;
      ws.read(buffer);
      // Picks which maximum this sample updates.
      auto& into = named_at ? worst : worst_naming;
      into = std::max(into, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (auto& t : namers) t.join();
  naming = false;
  device.join();
  relay->stop();
  relay_thread.join();
  relay.reset();
  std::filesystem::remove_all(folder);
  return {worst_naming, worst};
}

}  // namespace

int main() {
  // libsodium must be initialised before write_load calls randombytes_buf.
  if (sodium_init() < 0) return 1;
  // SORBEL_RELAY_BENCH_ONLY=text: only the attacks whose name holds it, for a quick look at one row.
  const char* only = std::getenv("SORBEL_RELAY_BENCH_ONLY");
  // With a filter set, the memory, throughput, fingerprint and index figures are all skipped.
  if (!only) {
    // First, while the process holds little else.
    std::printf("relay rss after 1e5 owners: %.0f MB\n", rss_after_owners());
    // The direct rate is measured first. The ratio's goal of 0.5 asks that sockets keep at least
    // half the handler's own rate.
    const double direct = requests_without_sockets();
    const double sockets = requests_with_sockets();
    std::printf("relay requests: %.0f requests/s\n", sockets);
    std::printf("relay requests without sockets: %.0f requests/s\n", direct);
    std::printf("relay requests vs without sockets (goal 0.5): %.2f ratio\n", sockets / direct);
    const auto stamps = million_stamps();
    std::printf("relay fingerprint answer 1e6: %.3f ms\n", fingerprint_answer_p50(stamps));
    std::printf("relay index load 1e6: %.0f ms\n", index_load_ms(stamps));
  }
  // Null when no PostgreSQL server is available, which the engine loop checks before each
  // PostgreSQL row.
  postgres_server* pg = postgres_server::shared(postgres_server::durability::like_sqlite);
  const std::pair<hostility, const char*> kinds[] = {{hostility::maximal_ranges, "maximal range requests"},
                                                     {hostility::connection_flood, "a connection flood from 70 networks"},
                                                     {hostility::slow_readers, "1024 slow readers from 32 networks"},
                                                     {hostility::amplification, "small requests for large answers"},
                                                     {hostility::owner_churn, "owner churn"},
                                                     {hostility::health_checks, "32 health checkers"}};
  double worst = 0, worst_new = 0;
  for (const bool on_postgres : {false, true}) {
    if (on_postgres && !pg) {
      std::fprintf(stderr, "no PostgreSQL: %s\n", postgres_server::why_absent().c_str());
      continue;
    }
    const char* engine = on_postgres ? "postgres" : "sqlite";
    // Each call migrates a fresh PostgreSQL database, so every run starts empty; on SQLite it
    // yields nullopt.
    const auto database = [&]() -> std::optional<std::string> {
      if (!on_postgres) return std::nullopt;
      return pg->fresh_database_migrated();
    };
    const figures quiet = under_attack(hostility::none, database());
    std::printf("relay ordinary round trip p99 without hostile load (%s): %.2f ms\n", engine, quiet.ordinary_p99);
    if (on_postgres && (!only || std::string_view("owner sweep").find(only) != std::string_view::npos)) {
      // In a quick run only 600 owners are named.
      const std::uint32_t owners = sized(43'456u, 600u);
      // Dereferencing is safe only on this branch, where the engine is PostgreSQL and database()
      // has a value.
      const auto [naming, sweeping] = longest_round_trips_naming_and_sweeping_ms(*database(), owners);
      std::printf("relay longest round trip while 8 sockets name %u owners (postgres): %.2f ms\n", owners, naming);
      std::printf("relay longest round trip over the sweep of %u owners (postgres): %.2f ms\n", owners, sweeping);
    }
    if (!only || std::string_view("large write").find(only) != std::string_view::npos)
      std::printf("relay longest loop hold during a 1 MB write of 30000 changes (%s) (goal 10): %.2f ms\n", engine,
                  longest_hold_during_large_write_ms(database()));
    double engine_worst = 0, engine_worst_new = 0;
    for (const auto& [kind, name] : kinds) {
      // A filter skips every attack whose name does not contain it.
      if (only && std::string_view(name).find(only) == std::string_view::npos) continue;
      const figures f = under_attack(kind, database());
      std::printf("relay ordinary round trip p99 under %s (%s): %.2f ms\n", name, engine, f.ordinary_p99);
      std::printf("relay new device p99 under %s (%s): %.2f ms\n", name, engine, f.new_device_p99);
      engine_worst = std::max(engine_worst, f.ordinary_p99);
      engine_worst_new = std::max(engine_worst_new, f.new_device_p99);
    }
    std::printf("relay ordinary round trip p99 under hostile load (%s) (goal 50): %.2f ms\n", engine, engine_worst);
    std::printf("relay new device p99 under hostile load (%s) (goal 100): %.2f ms\n", engine, engine_worst_new);
    // Each engine's worst feeds the overall worst across both engines.
    worst = std::max(worst, engine_worst);
    worst_new = std::max(worst_new, engine_worst_new);
  }
  std::printf("relay ordinary round trip p99 under hostile load (goal 50): %.2f ms\n", worst);
  std::printf("relay new device p99 under hostile load (goal 100): %.2f ms\n", worst_new);
  double worst_ratio = 0;
  for (const bool on_postgres : {false, true}) {
    if (on_postgres && !pg) continue;
    const char* engine = on_postgres ? "postgres" : "sqlite";
    // A null server makes stored_vs_counted measure SQLite.
    const auto f = stored_vs_counted(on_postgres ? pg : nullptr);
    std::printf("relay stored bytes vs counted quota (%s, realistic changes) (goal 1.25): %.2f ratio\n", engine, f.realistic);
    std::printf("relay stored bytes vs counted quota (%s, smallest changes) (goal 1.25): %.2f ratio\n", engine, f.smallest);
    // The worst of both loads on both engines.
    worst_ratio = std::max({worst_ratio, f.realistic, f.smallest});
  }
  std::printf("relay stored bytes vs counted quota (goal 1.25): %.2f ratio\n", worst_ratio);
  // Needs no relay, so it always runs, filter or not.
  std::printf("relay refusal of 1e6 timestamps (goal 10): %.4f ms\n", refusal_of_a_million_ms());
  return 0;
}
