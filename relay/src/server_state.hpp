// What every connection of one relay shares: its settings, the request
// handler with the storage and registry behind it, and the open sessions.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "admission.hpp"
#include "owner_registry.hpp"
#include "request_handler.hpp"
#include "storage.hpp"

namespace sorbel::relay {

class session;
class owner_workers;

struct relay_config {
  std::string host = "127.0.0.1";
  unsigned short port = 8787;
  std::filesystem::path data = "relay-data";
  // A postgresql:// address: the storage that several relay processes share, instead of `data`.
  std::optional<std::string> database;
  // Create or upgrade the database schema, then exit.
  bool migrate = false;
  // When set, every WebSocket upgrade must carry it as its token parameter.
  std::optional<std::string> token;
  handler_limits limits;
  // Past this many bytes waiting to be sent, a connection's requests are not read
  // until its device has taken them; past the larger one (broadcasts keep coming)
  // it is dropped.
  std::size_t send_queue_bytes = 1024u * 1024;
  std::size_t max_queue_bytes = 8u * 1024 * 1024;
  // A connection whose queue stays past `send_queue_bytes` this long is dropped:
  // it holds memory and a place while its device takes nothing.
  std::chrono::milliseconds slow_reader_timeout{20'000};
  // Bytes of answers to its own requests one connection gets per second, with a
  // burst of as many; past them its next request waits unread.
  double answer_bytes_per_second = 1024.0 * 1024;
  // The same for all connections of one network together.
  double network_answer_bytes_per_second = 1024.0 * 1024;
  std::size_t max_connections = 4096;
  // Of those, places kept for connections that hold data (their owner's key matched).
  std::size_t reserved_connections = 1024;
  // Connections whose HTTP request is not read and checked yet, and the time they get.
  std::size_t max_handshakes = 1024;
  std::chrono::milliseconds request_timeout{2000};
  // Connections from one network (IPv6 /64, IPv4 /ipv4_prefix_bits), counted from
  // the TCP peer, or from the last X-Forwarded-For entry when the peer is a
  // reverse proxy trusted to set it.
  std::size_t max_connections_per_address = 32;
  unsigned ipv4_prefix_bits = 24;
  bool trust_forwarded_for = false;
  std::vector<boost::asio::ip::address> trusted_proxies;
  std::size_t max_owners_per_socket = 64;
  // Owners whose timestamp index and key stay in memory while no socket subscribes to them.
  std::size_t max_loaded_owners = 4096;
  // When no token is required, owners one connection may name, in all and per minute.
  std::size_t open_max_owners_per_connection = 64;
  std::size_t open_max_owners_per_minute = 60;
  // Percent of the total quota kept for owners that hold data: by default only
  // when no token is required (anyone may fill the rest then).
  std::optional<unsigned> quota_reserve_percent;
  unsigned open_quota_reserve_percent = 20;
  // From the TCP connection to the end of the WebSocket handshake.
  std::chrono::milliseconds handshake_timeout{5000};
  // A connection that has sent no request by then is closed.
  std::chrono::milliseconds first_request_timeout{60'000};
  // Messages a socket may send per second, with a burst of as many.
  double max_messages_per_second = 10'000;
  // With PostgreSQL: storage threads, each with a connection of its own, and
  // the requests of all connections together waiting for them, in count and bytes.
  std::size_t database_connections = 4;
  std::size_t max_requests_in_flight = 1024;
  std::size_t max_request_bytes_in_flight = 64u * 1024 * 1024;
  std::chrono::seconds ping_interval{30};
};

// Bytes of answers a connection, or a network, may still be sent now.
struct answer_budget {
  double tokens = 0;
  std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now();
  std::size_t users = 0;
  // Range requests on the storage threads, whose answers will cost it.
  std::size_t ranged_in_flight = 0;
  // A quarter of a second's worth at most: the loop builds a burst's answers
  // for every connection and network at once, and whoever connects meanwhile
  // waits behind them all.
  static double burst(double rate) { return rate / 4; }
  // Refills at `rate` up to its burst; false while spent.
  bool left(double rate, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    tokens = std::min(burst(rate), tokens + rate * std::chrono::duration<double>(now - time).count());
    time = now;
    return tokens > 0;
  }
};

struct server_state {
  const relay_config& config;
  storage& store;
  owner_registry& registry;
  request_handler& handler;
  std::unordered_set<session*> sessions;
  admission admit;
  std::unordered_map<std::string, answer_budget> network_budgets;
  // Sessions past the WebSocket handshake.
  std::size_t sockets = 0;
  bool stopping = false;
  // With PostgreSQL: where requests' storage work runs, what of it is under
  // way, and the sessions holding a request until there is room.
  owner_workers* workers = nullptr;
  std::size_t in_flight = 0;
  std::size_t in_flight_bytes = 0;
  std::deque<std::weak_ptr<session>> waiting;
  // On SQLite: sessions whose read message waits for the loop to handle it, and
  // whether the turn that handles them is posted.
  std::vector<std::shared_ptr<session>> ready;
  bool ready_posted = false;
};

}  // namespace sorbel::relay
