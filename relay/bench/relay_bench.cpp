// Relay figures for `make bench`, as "name: value unit" lines:
// - requests per second: one-change Requests from 8 loopback sockets, stored and
//   broadcast to one subscriber, on the relay's one thread; and the same
//   Requests handed to the handler directly, without sockets;
// - the answer to 16 differing Fingerprint ranges over 10^6 stored timestamps (p50);
// - loading an owner's index of 10^6 timestamps from storage;
// - the p99 round trip of 20 ordinary devices, alone and under each of three kinds
//   of hostile load (maximal range requests, a connection flood from another
//   address, 32 slow readers), the worst of which is the figure;
// - refusing a Request of 10^6 one-byte timestamps;
// - resident memory after 10^5 owners were named, 60 per connection.
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <thread>

#include <sodium.h>
#include <unistd.h>

#include "index.hpp"
#include "owner_registry.hpp"
#include "request_handler.hpp"
#include "responder.hpp"
#include "server.hpp"
#include "storage.hpp"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using namespace sorbel::relay;
using clock_type = std::chrono::steady_clock;

namespace {

const owner_id owner = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
const write_key key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

timestamp_bytes stamp(std::uint64_t millis, std::uint16_t counter, std::uint8_t node) {
  return make_timestamp(millis, counter, node_id{0, 0, 0, 0, 0, 0, 0, node});
}

bytes framed(std::size_t length) {
  bytes out(nonce_length, 9);
  append_varint(out, length);
  out.insert(out.end(), length, 9);
  return out;
}

bytes one_change_request(std::uint64_t millis, std::uint8_t node, const bytes& change) {
  builder_options options;
  options.type = message_type::request;
  options.key = key;
  message_builder b(owner, options);
  b.add_message(stamp(millis, 0, node), change);
  return b.unwrap();
}

bytes subscribe_request() {
  builder_options options;
  options.type = message_type::request;
  options.flag = subscription_flag::subscribe;
  message_builder b(owner, options);
  return b.unwrap();
}

class discarding_peer : public peer {
public:
  void send(shared_bytes) override { ++received; }
  std::size_t received = 0;
};

std::filesystem::path fresh_folder(const char* name) {
  auto path = std::filesystem::temp_directory_path() / ("sorbel-relay-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  return path;
}

constexpr int writers = 8;
constexpr int per_writer = 4000;

double requests_with_sockets() {
  const auto folder = fresh_folder("sockets");
  relay_config config;
  config.port = 0;
  config.data = folder;
  config.max_messages_per_second = 1e9;
  auto created = server::create(config);
  auto& relay = *std::get<std::unique_ptr<server>>(created);
  std::thread relay_thread([&] { relay.run(); });
  const unsigned short port = relay.port();

  const auto connect = [&](websocket::stream<tcp::socket>& ws) {
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.handshake("127.0.0.1", "/");
    ws.binary(true);
  };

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
  for (int received = 0; received < writers * per_writer; ++received) {
    subscriber.read(buffer);
    buffer.consume(buffer.size());
  }
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  for (auto& t : threads) t.join();
  relay.stop();
  relay_thread.join();
  std::filesystem::remove_all(folder);
  return writers * per_writer / seconds;
}

double requests_without_sockets() {
  const auto folder = fresh_folder("direct");
  auto store = std::move(std::get<std::unique_ptr<storage>>(open_sqlite_storage(folder)));
  owner_registry registry(64);
  request_handler handler(*store, registry, {});
  discarding_peer subscriber, writer;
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

std::vector<timestamp_bytes> million_stamps() {
  std::vector<timestamp_bytes> stamps;
  stamps.reserve(1'000'000);
  for (std::uint64_t i = 0; i < 1'000'000; ++i) stamps.push_back(stamp(1'600'000'000'000 + i * 7, static_cast<std::uint16_t>(i % 3), 1));
  return stamps;
}

double fingerprint_answer_p50(const std::vector<timestamp_bytes>& stamps) {
  timestamp_index index;
  index.load(stamps);
  std::mt19937_64 rng(5);
  std::vector<double> times;
  for (int run = 0; run < 60; ++run) {
    // 16 ranges at the device's bucket ends, every fingerprint different from ours.
    std::vector<range> ranges;
    for (std::size_t i = 1; i <= 16; ++i) {
      range r;
      r.type = range_type::fingerprint;
      if (i < 16) r.bound = stamps[i * stamps.size() / 16];
      for (auto& b : r.fingerprint) b = static_cast<std::uint8_t>(rng());
      ranges.push_back(r);
    }
    const auto start = clock_type::now();
    message_builder builder(owner, {});
    respond_to_ranges(index, [](const timestamp_bytes&) { return std::optional<bytes>(); }, ranges, builder);
    const bytes reply = builder.unwrap();
    times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    if (reply.size() < 100) std::abort();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double index_load_ms(const std::vector<timestamp_bytes>& stamps) {
  const auto folder = fresh_folder("load");
  auto store = std::move(std::get<std::unique_ptr<storage>>(open_sqlite_storage(folder)));
  std::vector<change> batch;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    batch.push_back({stamps[i], framed(8)});
    if (batch.size() == 20'000 || i + 1 == stamps.size()) {
      store->write_changes(owner, batch, ~std::uint64_t{0});
      batch.clear();
    }
  }
  owner_registry registry(64);
  const auto start = clock_type::now();
  const timestamp_index* index = registry.index(owner, *store);
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  if (!index || index->size() != stamps.size()) std::abort();
  std::filesystem::remove_all(folder);
  return ms;
}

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
  beast::error_code ec;
  ws.next_layer().open(tcp::v4(), ec);
  ws.next_layer().bind({boost::asio::ip::make_address(from), 0}, ec);
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return false;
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

enum class hostility { none, maximal_ranges, connection_flood, slow_readers };

// The p99 of 20 ordinary devices' round trips while `kind` runs against the relay.
double ordinary_p99(hostility kind) {
  const auto folder = fresh_folder("hostile");
  auto relay = start_relay(folder);
  std::thread relay_thread([&] { relay->run(); });
  const unsigned short port = relay->port();
  std::atomic<bool> stop{false};
  std::vector<std::thread> hostile;
  if (kind == hostility::maximal_ranges) {
    // The largest list the range budget admits, answered; and 10^6 timestamps, refused.
    hostile.emplace_back([&] {
      const bytes maximal = asking_request(29'000);
      boost::asio::io_context ioc;
      ws_stream ws(ioc);
      if (!connect_from(ws, port, "127.0.0.3")) return;
      beast::flat_buffer buffer;
      while (!stop) {
        beast::error_code ec;
        ws.write(boost::asio::buffer(maximal), ec);
        if (!ec) ws.read(buffer, ec);
        if (ec) return;
        buffer.consume(buffer.size());
      }
    });
    hostile.emplace_back([&] {
      const bytes huge = asking_request(990'000);
      while (!stop) {
        boost::asio::io_context ioc;
        ws_stream ws(ioc);
        if (!connect_from(ws, port, "127.0.0.3")) continue;
        beast::error_code ec;
        ws.write(boost::asio::buffer(huge), ec);
        beast::flat_buffer buffer;
        ws.read(buffer, ec);
      }
    });
  } else if (kind == hostility::connection_flood) {
    hostile.emplace_back([&] {
      boost::asio::io_context ioc;
      const tcp::endpoint target{boost::asio::ip::make_address("127.0.0.1"), port};
      while (!stop) {
        std::vector<std::unique_ptr<tcp::socket>> held;
        for (int i = 0; i < 2500 && !stop; ++i) {
          auto s = std::make_unique<tcp::socket>(ioc);
          beast::error_code ec;
          s->open(tcp::v4(), ec);
          s->bind({boost::asio::ip::make_address("127.0.0.3"), 0}, ec);
          s->connect(target, ec);
          if (!ec) held.push_back(std::move(s));
        }
      }
    });
  } else if (kind == hostility::slow_readers) {
    hostile.emplace_back([&] {
      boost::asio::io_context ioc;
      std::vector<std::unique_ptr<ws_stream>> slow;
      for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<ws_stream>(ioc));
        slow.back()->next_layer().open(tcp::v4());
        slow.back()->next_layer().set_option(boost::asio::socket_base::receive_buffer_size(4096));
        if (!connect_from(*slow.back(), port, i < 16 ? "127.0.0.3" : "127.0.0.4")) slow.pop_back();
      }
      const bytes ask = asking_request(1);
      for (int round = 0; round < 200 && !stop; ++round)
        for (auto& c : slow) {
          beast::error_code ec;
          c->write(boost::asio::buffer(ask), ec);
        }
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  }
  // The owner holds 2,000 changes of 400 bytes, so each ask is answered with ~1 MB.
  {
    boost::asio::io_context ioc;
    ws_stream writer(ioc);
    connect_from(writer, port, "127.0.0.2");
    builder_options options;
    options.type = message_type::request;
    options.key = key;
    message_builder b(owner, options);
    for (std::uint64_t i = 0; i < 2000; ++i) b.add_message(stamp(1'700'000'000'000 + i, 0, 1), framed(400));
    writer.write(boost::asio::buffer(b.unwrap()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> times;
  std::mutex times_mutex;
  std::vector<std::thread> ordinary;
  const owner_id quiet = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  for (int c = 0; c < 20; ++c)
    ordinary.emplace_back([&] {
      boost::asio::io_context ioc;
      ws_stream ws(ioc);
      if (!connect_from(ws, port, "127.0.0.2")) std::abort();
      // An owner of a few changes: an ordinary reconciliation.
      const bytes ask = asking_request(3, quiet);
      beast::flat_buffer buffer;
      for (int i = 0; i < 40; ++i) {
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
        std::lock_guard lock(times_mutex);
        times.push_back(ms);
      }
    });
  for (auto& t : ordinary) t.join();
  stop = true;
  relay->stop();
  relay_thread.join();
  for (auto& t : hostile) t.join();
  relay.reset();
  std::filesystem::remove_all(folder);
  std::sort(times.begin(), times.end());
  return times[times.size() * 99 / 100];
}

double refusal_of_a_million_ms() {
  const bytes huge = asking_request(1'000'000);
  std::vector<double> times;
  for (int run = 0; run < 20; ++run) {
    message read;
    const auto start = clock_type::now();
    const auto check = check_request(huge, {default_ranges_max_size, default_max_range_timestamps}, &read);
    times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    if (check.result != request_check::verdict::malformed) std::abort();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double resident_mb() {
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
  while (named < 100'000) {
    boost::asio::io_context ioc;
    ws_stream ws(ioc);
    if (!connect_from(ws, port, "127.0.0.2")) std::abort();
    beast::flat_buffer buffer;
    for (int i = 0; i < 60 && named < 100'000; ++i, ++named) {
      owner_id who = owner;
      std::memcpy(who.data(), &named, sizeof named);
      ws.write(boost::asio::buffer(asking_request(1, who)));
      beast::error_code ec;
      ws.read(buffer, ec);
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

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  // First, while the process holds little else.
  std::printf("relay rss after 1e5 owners: %.0f MB\n", rss_after_owners());
  const double direct = requests_without_sockets();
  const double sockets = requests_with_sockets();
  std::printf("relay requests: %.0f requests/s\n", sockets);
  std::printf("relay requests without sockets: %.0f requests/s\n", direct);
  std::printf("relay requests vs without sockets (goal 0.5): %.2f ratio\n", sockets / direct);
  const auto stamps = million_stamps();
  std::printf("relay fingerprint answer 1e6: %.3f ms\n", fingerprint_answer_p50(stamps));
  std::printf("relay index load 1e6: %.0f ms\n", index_load_ms(stamps));
  const double quiet = ordinary_p99(hostility::none);
  double worst = 0;
  const std::pair<hostility, const char*> kinds[] = {{hostility::maximal_ranges, "maximal range requests"},
                                                     {hostility::connection_flood, "a connection flood"},
                                                     {hostility::slow_readers, "32 slow readers"}};
  for (const auto& [kind, name] : kinds) {
    const double p99 = ordinary_p99(kind);
    std::printf("relay ordinary round trip p99 under %s: %.2f ms\n", name, p99);
    worst = std::max(worst, p99);
  }
  std::printf("relay ordinary round trip p99 without hostile load: %.2f ms\n", quiet);
  std::printf("relay ordinary round trip p99 under hostile load: %.2f ms\n", worst);
  std::printf("relay refusal of 1e6 timestamps (goal 10): %.4f ms\n", refusal_of_a_million_ms());
  return 0;
}
