// Relay figures for `make bench`, as "name: value unit" lines:
// - requests per second: one-change Requests from 8 loopback sockets, stored and
//   broadcast to one subscriber, on the relay's one thread; and the same
//   Requests handed to the handler directly, without sockets;
// - the answer to 16 differing Fingerprint ranges over 10^6 stored timestamps (p50);
// - loading an owner's index of 10^6 timestamps from storage.
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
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

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  const double direct = requests_without_sockets();
  const double sockets = requests_with_sockets();
  std::printf("relay requests: %.0f requests/s\n", sockets);
  std::printf("relay requests without sockets: %.0f requests/s\n", direct);
  std::printf("relay requests vs without sockets (goal 0.5): %.2f ratio\n", sockets / direct);
  const auto stamps = million_stamps();
  std::printf("relay fingerprint answer 1e6: %.3f ms\n", fingerprint_answer_p50(stamps));
  std::printf("relay index load 1e6: %.0f ms\n", index_load_ms(stamps));
  return 0;
}
