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

// Told before the handler relies on an owner's subscription or loaded index,
// so that what other relay processes store for the owner reaches this one.
class owner_watch {
public:
  virtual ~owner_watch() = default;
  virtual void watch(const owner_id& owner) = 0;
};

// WebSocket close codes the handler asks for.
enum class close_code : std::uint16_t { protocol_error = 1002, policy_violation = 1008 };

class request_handler {
public:
  request_handler(storage& store, owner_registry& registry, handler_limits limits)
      : store_(store), registry_(registry), limits_(limits) {}
  void set_watch(owner_watch* watch) { watch_ = watch; }

  // Replies go to `from` through its send; a close code means end the connection.
  std::optional<close_code> handle(peer& from, byte_view data);
  // Changes that another relay process stored, ascending: into the loaded
  // index, and broadcast to every subscriber here.
  void deliver_remote(const owner_id& owner, const std::vector<change>& changes);

private:
  void reply_error(peer& to, const owner_id& owner, error_code code);
  // `changes` ascending; everyone subscribed to the owner but `from` hears them.
  void broadcast(const peer* from, const owner_id& owner, const std::vector<const change*>& changes,
                 std::size_t message_size);

  storage& store_;
  owner_registry& registry_;
  handler_limits limits_;
  owner_watch* watch_ = nullptr;
};

// A short, stable tag of an owner for logs: never the id itself.
std::string owner_tag(const owner_id& owner);

}  // namespace sorbel::relay
