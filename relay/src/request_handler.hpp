// Acts on one binary message from a device: checks the whole Request first,
// then subscribes, checks the write key, stores the changes, broadcasts the new
// ones to the owner's other sockets and answers the ranges.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "codec.hpp"
#include "owner_registry.hpp"
#include "storage.hpp"

namespace sorbel::relay {

struct handler_limits {
  std::uint64_t quota_bytes = 256ull * 1024 * 1024;
  // Stored bytes of all owners together; 0 for none.
  std::uint64_t quota_total_bytes = 16ull * 1024 * 1024 * 1024;
  std::size_t max_message_bytes = default_total_max_size;
  std::size_t max_ranges_bytes = default_ranges_max_size;
  std::size_t max_range_timestamps = default_max_range_timestamps;
  // How far ahead of the relay's clock a change may be stamped, as the devices allow.
  std::uint64_t max_drift_ms = 300'000;
  // Owners whose first write key one connection may register.
  std::size_t max_new_owners_per_connection = 16;
  // Distinct owners one connection may name, in all and per minute; 0 for no cap.
  std::size_t max_owners_per_connection = 0;
  std::size_t max_owners_per_minute = 0;
  // Refused writes in a row after which the connection is closed.
  std::size_t max_refused_in_a_row = 64;
  std::chrono::seconds refusal_log_interval{60};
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
  // Milliseconds since 1970; the system clock unless a test gives another.
  using wall_clock = std::function<std::uint64_t()>;
  request_handler(storage& store, owner_registry& registry, handler_limits limits, wall_clock now = {});
  void set_watch(owner_watch* watch) { watch_ = watch; }

  // Replies go to `from` through its send; a close code means end the connection.
  std::optional<close_code> handle(peer& from, byte_view data);
  // Changes that another relay process stored, ascending: into the loaded
  // index, and broadcast to every subscriber here.
  void deliver_remote(const owner_id& owner, const std::vector<change>& changes);

private:
  void reply_error(peer& to, const owner_id& owner, error_code code);
  // Answers a refused write with `code`, logs it at most once per interval and
  // kind, and asks to close a connection that keeps being refused.
  std::optional<close_code> refuse(peer& from, const owner_id& owner, refusal kind, error_code code, const char* what);
  void log_refusal(peer& from, refusal kind, const owner_id& owner, const char* what);
  // Applies the caps on owners a connection may name; a close code when over.
  std::optional<close_code> check_owner(peer& from, const owner_id& owner);
  bool over_total_quota(std::uint64_t adding);
  // `changes` ascending; everyone subscribed to the owner but `from` hears them.
  void broadcast(const peer* from, const owner_id& owner, const std::vector<const change*>& changes,
                 std::size_t message_size);

  storage& store_;
  owner_registry& registry_;
  handler_limits limits_;
  wall_clock now_;
  // Stored bytes of all owners, read from storage once.
  std::optional<std::uint64_t> total_bytes_;
  owner_watch* watch_ = nullptr;
};

// A short, stable tag of an owner for logs: never the id itself.
std::string owner_tag(const owner_id& owner);

}  // namespace sorbel::relay
