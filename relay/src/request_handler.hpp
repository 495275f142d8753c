// Acts on one binary message from a device: checks the whole Request first,
// then subscribes, checks the write key, stores the changes, broadcasts the new
// ones to the owner's other sockets and answers the ranges.
#pragma once

#include <cstdint>
#include <optional>

#include "codec.hpp"
#include "owner_registry.hpp"
#include "storage.hpp"

namespace sorbel::relay {

struct handler_limits {
  std::uint64_t quota_bytes = 256ull * 1024 * 1024;
  std::size_t max_message_bytes = default_total_max_size;
  std::size_t max_ranges_bytes = default_ranges_max_size;
};

// WebSocket close codes the handler asks for.
enum class close_code : std::uint16_t { protocol_error = 1002, policy_violation = 1008 };

class request_handler {
public:
  request_handler(storage& store, owner_registry& registry, handler_limits limits)
      : store_(store), registry_(registry), limits_(limits) {}

  // Replies go to `from` through its send; a close code means end the connection.
  std::optional<close_code> handle(peer& from, byte_view data);

private:
  void reply_error(peer& to, const owner_id& owner, error_code code);
  void broadcast(peer& from, const message& request, const std::vector<std::size_t>& inserted,
                 std::size_t request_size);

  storage& store_;
  owner_registry& registry_;
  handler_limits limits_;
};

// A short, stable tag of an owner for logs: never the id itself.
std::string owner_tag(const owner_id& owner);

}  // namespace sorbel::relay
