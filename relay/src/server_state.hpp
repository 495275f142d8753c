// What every connection of one relay shares: its settings, the request
// handler with the storage and registry behind it, and the open sessions.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "owner_registry.hpp"
#include "request_handler.hpp"
#include "storage.hpp"

namespace sorbel::relay {

class session;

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
  std::size_t max_queue_bytes = 8u * 1024 * 1024;
  std::size_t max_connections = 4096;
  std::size_t max_owners_per_socket = 64;
  // Messages a socket may send per second, with a burst of as many.
  double max_messages_per_second = 10'000;
  std::chrono::seconds ping_interval{30};
};

struct server_state {
  const relay_config& config;
  storage& store;
  owner_registry& registry;
  request_handler& handler;
  std::unordered_set<session*> sessions;
  // Sessions past the WebSocket handshake.
  std::size_t sockets = 0;
  bool stopping = false;
};

}  // namespace sorbel::relay
