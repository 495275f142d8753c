// Acts on one binary message from a device: checks the whole Request first,
// then subscribes, checks the write key, stores the changes, broadcasts the new
// ones to the owner's other sockets and answers the ranges.
//
// The work comes in three steps so that storage can run off the event loop:
// `prepare` (the message, the connection's caps, subscriptions; event loop),
// `execute` (key, write, index, answer; any thread, with the storage and the
// owner cache of that thread) and `finish` (refusals, broadcasts; event loop).
// `handle` runs all three at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <optional>
#include <span>

#include "codec.hpp"
#include "owner_registry.hpp"
#include "storage.hpp"

namespace sorbel::relay {

struct handler_limits {
  std::uint64_t quota_bytes = 256ull * 1024 * 1024;
  // Stored bytes of all owners together; 0 for none.
  std::uint64_t quota_total_bytes = 16ull * 1024 * 1024 * 1024;
  // Of the total, what only owners that hold data already may fill, so that
  // newcomers filling the rest do not stop the writes of owners in use.
  std::uint64_t quota_reserve_bytes = 0;
  std::size_t max_message_bytes = default_total_max_size;
  std::size_t max_ranges_bytes = default_ranges_max_size;
  std::size_t max_range_timestamps = default_max_range_timestamps;
  // The changes one answer carries, in bytes (but at least one change): the rest
  // goes in the next exchange, and other connections are served in between.
  std::size_t answer_slice_bytes = 32 * 1024;
  // The slice as answers are cut: never past what one message may carry.
  std::size_t answer_slice() const { return std::min(answer_slice_bytes, max_message_bytes); }
  // On the one thread that serves everyone (SQLite), a request's changes are
  // written in pieces of at most this many changes and bytes, each in a
  // transaction of its own, so that other connections are served in between.
  std::size_t write_piece_changes = 500;
  std::size_t write_piece_bytes = 128 * 1024;
  // How far ahead of the relay's clock a change may be stamped, as the devices allow.
  std::uint64_t max_drift_ms = 300'000;
  // Owners whose first write key connections of one network may register per minute.
  std::size_t max_new_owners_per_minute = 16;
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
enum class close_code : std::uint16_t { protocol_error = 1002, policy_violation = 1008, internal_error = 1011 };

// A checked request whose storage work is still to do.
struct pending_request {
  message request;
  std::size_t size = 0;
};

// What the storage step found, for `finish`.
struct request_outcome {
  struct refused_write {
    refusal kind;
    error_code code;
    const char* what;
  };
  std::optional<refused_write> refused;
  // The write key matched the owner's registered one, or the changes were stored:
  // the connection holds data.
  bool holds_data = false;
  // Indexes into the request's changes of those newly stored, ascending by timestamp.
  std::vector<std::size_t> fresh;
  // For the requesting device, in order.
  std::vector<shared_bytes> replies;
};

class request_handler {
public:
  // Milliseconds since 1970; the system clock unless a test gives another.
  using wall_clock = std::function<std::uint64_t()>;
  request_handler(storage& store, owner_registry& registry, handler_limits limits, wall_clock now = {});
  void set_watch(owner_watch* watch) { watch_ = watch; }

  // Replies go to `from` through its send; a close code means end the connection.
  std::optional<close_code> handle(peer& from, byte_view data);

  struct prepared {
    std::optional<close_code> close;
    // Set when storage is needed: `execute` it, then `finish`.
    std::optional<pending_request> work;
  };
  // Replies that need no storage go to `replies`.
  prepared prepare(peer& from, byte_view data, std::vector<shared_bytes>& replies);
  // `store` and `cache` belong to the calling thread; `prefix` is the requesting
  // connection's network, whose registrations of new owners are capped.
  request_outcome execute(const pending_request& work, storage& store, owner_registry& cache, const std::string& prefix);
  // `execute` in two, around the write of the request's changes, so that the
  // writes of several requests can share one transaction: false from
  // `before_write` when the request is refused (and nothing is to be written);
  // `after_write` takes the request's write result, none without changes;
  // `counted` when its inserted changes are in the totals and the index already.
  bool before_write(const pending_request& work, storage& store, owner_registry& cache, const std::string& prefix,
                    request_outcome& out);
  void after_write(const pending_request& work, storage& store, owner_registry& cache, const write_result* written,
                   request_outcome& out, bool counted = false);
  std::uint64_t quota_bytes() const { return limits_.quota_bytes; }

  // A request run on the handler's own storage, its changes perhaps in pieces.
  struct piecewise_write {
    pending_request work;
    request_outcome outcome;
    // Of the pieces written so far, indexes into the request's changes.
    write_result written;
    std::size_t next = 0;
    bool in_pieces = false;
  };
  // Runs the checks and, for a request that is small (or refused, or could
  // pass its quota only by what it repeats), everything: true when `write_piece`
  // is to be called until it returns true. Pieces go only when the whole request
  // fits the quotas, so that nothing is refused half-way but a rare race.
  bool start_pieces(piecewise_write& w, const std::string& prefix);
  // Writes the next piece; true once the request is done and `w.outcome` holds
  // what `finish` needs. Only then may the device be answered.
  bool write_piece(piecewise_write& w);
  // Owners with a registered key: counted once at start, then each registration.
  void set_owner_count(std::uint64_t n) { owners_ = n; }
  std::uint64_t owner_count() const { return owners_; }
  std::optional<close_code> finish(peer& from, const pending_request& work, request_outcome& outcome,
                                   std::vector<shared_bytes>& replies);

  // Changes that another relay process stored, ascending, to every subscriber
  // here (the owner's storage thread takes them into its index).
  void broadcast_remote(const owner_id& owner, const std::vector<change>& changes);

private:
  // Answers a refused write with `code`, logs it at most once per interval and
  // kind, and asks to close a connection that keeps being refused.
  std::optional<close_code> refuse(peer& from, const owner_id& owner, refusal kind, error_code code, const char* what,
                                   std::vector<shared_bytes>& replies);
  void log_refusal(peer& from, refusal kind, const owner_id& owner, const char* what);
  // Applies the caps on owners a connection may name; a close code when over.
  std::optional<close_code> check_owner(peer& from, const owner_id& owner);
  // Whether `adding` bytes for `owner` pass the total quota (and its reserve,
  // which owners that hold no data yet may not fill).
  bool over_total_quota(storage& store, const owner_id& owner, std::uint64_t adding);
  // `changes` ascending; everyone subscribed to the owner but `from` hears them.
  void broadcast(const peer* from, const owner_id& owner, const std::vector<const change*>& changes,
                 std::size_t message_size);

  storage& store_;
  owner_registry& registry_;
  handler_limits limits_;
  wall_clock now_;
  // Stored bytes of all owners, read from storage once, where storage does not count them itself.
  std::optional<std::uint64_t> total_bytes_;
  owner_watch* watch_ = nullptr;
  std::atomic<std::uint64_t> owners_ = 0;
  connection_usage::refusal_log malformed_log_;
  // Registrations per network in the current minute; taken on the storage threads.
  std::mutex registrations_mutex_;
  struct registrations {
    std::chrono::steady_clock::time_point minute_start{};
    std::size_t count = 0;
  };
  std::unordered_map<std::string, registrations> registrations_;
  bool take_registration(const std::string& prefix);
  // Stored changes of `request` counted into the total and the owner's index.
  void account(const message& request, std::span<const std::size_t> inserted, storage& store, owner_registry& cache);
  void give_back_registration(const std::string& prefix);
};

// A short, stable tag of an owner for logs: never the id itself.
std::string owner_tag(const owner_id& owner);

}  // namespace sorbel::relay
