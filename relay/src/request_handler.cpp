#include "request_handler.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include "responder.hpp"

namespace sorbel::relay {
namespace {

key_hash hash_key(const write_key& key) {
  key_hash hash{};
  crypto_hash_sha256(hash.data(), key.data(), key.size());
  return hash;
}

shared_bytes share(bytes b) { return std::make_shared<const bytes>(std::move(b)); }

}  // namespace

request_handler::request_handler(storage& store, owner_registry& registry, handler_limits limits, wall_clock now)
    : store_(store), registry_(registry), limits_(limits), now_(std::move(now)) {
  if (!now_)
    now_ = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
    };
}

std::string owner_tag(const owner_id& owner) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), owner.data(), owner.size());
  char out[9];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return out;
}

void request_handler::reply_error(peer& to, const owner_id& owner, error_code code) {
  builder_options options;
  options.type = message_type::response;
  options.code = code;
  to.send(share(message_builder(owner, options).unwrap()));
}

void request_handler::log_refusal(peer& from, refusal kind, const owner_id& owner, const char* what) {
  auto& log = from.usage.refusals[static_cast<std::size_t>(kind)];
  const auto now = connection_usage::clock::now();
  if (log.logged && now - log.last_line < limits_.refusal_log_interval) {
    ++log.unlogged;
    return;
  }
  if (log.unlogged > 0)
    std::fprintf(stderr, "owner %s: %s (and %zu more on this connection since the last line)\n", owner_tag(owner).c_str(),
                 what, log.unlogged);
  else
    std::fprintf(stderr, "owner %s: %s\n", owner_tag(owner).c_str(), what);
  log.logged = true;
  log.last_line = now;
  log.unlogged = 0;
}

std::optional<close_code> request_handler::refuse(peer& from, const owner_id& owner, refusal kind, error_code code,
                                                  const char* what) {
  log_refusal(from, kind, owner, what);
  reply_error(from, owner, code);
  if (++from.usage.refused_in_a_row < limits_.max_refused_in_a_row) return std::nullopt;
  std::fprintf(stderr, "owner %s: closing a connection after %zu refused writes in a row\n", owner_tag(owner).c_str(),
               from.usage.refused_in_a_row);
  return close_code::policy_violation;
}

std::optional<close_code> request_handler::check_owner(peer& from, const owner_id& owner) {
  auto& usage = from.usage;
  if (limits_.max_owners_per_connection == 0 && limits_.max_owners_per_minute == 0) return std::nullopt;
  if (usage.owners.contains(owner)) return std::nullopt;
  const auto now = connection_usage::clock::now();
  if (now - usage.minute_start >= std::chrono::minutes(1)) {
    usage.minute_start = now;
    usage.owners_this_minute = 0;
  }
  const bool over_total = limits_.max_owners_per_connection && usage.owners.size() >= limits_.max_owners_per_connection;
  const bool over_rate = limits_.max_owners_per_minute && usage.owners_this_minute >= limits_.max_owners_per_minute;
  if (over_total || over_rate) {
    log_refusal(from, refusal::owners, owner, over_total ? "too many owners on one connection" : "too many new owners per minute on one connection");
    return close_code::policy_violation;
  }
  // Only the cap decides how much is remembered: past it the connection is closed.
  if (limits_.max_owners_per_connection) usage.owners.insert(owner);
  ++usage.owners_this_minute;
  return std::nullopt;
}

bool request_handler::over_total_quota(std::uint64_t adding) {
  if (limits_.quota_total_bytes == 0) return false;
  if (!total_bytes_) {
    auto stored = store_.total_bytes();
    if (!std::holds_alternative<std::uint64_t>(stored)) return true;
    total_bytes_ = std::get<std::uint64_t>(stored);
  }
  return *total_bytes_ + adding > limits_.quota_total_bytes;
}

std::optional<close_code> request_handler::handle(peer& from, byte_view data) {
  message request;
  const request_check check =
      check_request(data, request_bounds{limits_.max_ranges_bytes, limits_.max_range_timestamps}, &request);
  if (check.result == request_check::verdict::other_version) {
    from.send(share(version_reply(check.owner)));
    return std::nullopt;
  }
  if (check.result != request_check::verdict::valid) {
    std::fprintf(stderr, "malformed request (%s)\n", check.cause.c_str());
    return close_code::protocol_error;
  }
  from.usage.sent_request = true;
  const owner_id& owner = request.owner;
  if (auto closed = check_owner(from, owner)) return closed;

  if (request.flag == subscription_flag::subscribe) {
    if (!registry_.subscribe(owner, from)) {
      std::fprintf(stderr, "owner %s: too many owners on one socket\n", owner_tag(owner).c_str());
      return close_code::policy_violation;
    }
    if (watch_) watch_->watch(owner);
  }
  if (request.flag == subscription_flag::unsubscribe) registry_.unsubscribe(owner, from);

  // A change stamped further ahead than the devices accept would be refused by
  // every other device of the owner, with the whole message that carries it.
  if (!request.changes.empty()) {
    const std::uint64_t limit = now_() + limits_.max_drift_ms;
    for (const auto& c : request.changes)
      if (timestamp_millis(c.timestamp) > limit)
        return refuse(from, owner, refusal::drift, error_code::write, "change stamped too far ahead of the clock");
  }

  // Reading needs no key; writing needs the owner's one key, registered by its first use.
  if (request.key) {
    const key_hash hash = hash_key(*request.key);
    auto known = registry_.key(owner, store_);
    if (std::holds_alternative<storage_error>(known))
      return refuse(from, owner, refusal::write_failed, error_code::write, "key could not be read");
    if (const auto& registered = std::get<std::optional<key_hash>>(known); !registered) {
      if (from.usage.registered >= limits_.max_new_owners_per_connection)
        return refuse(from, owner, refusal::owners, error_code::quota, "too many new owners on one connection");
      if (store_.register_key(owner, hash))
        return refuse(from, owner, refusal::write_failed, error_code::write, "key could not be registered");
      // Another key may have won the registration; read back what is stored.
      auto stored = store_.owner_key(owner);
      const auto* now = std::get_if<std::optional<key_hash>>(&stored);
      if (!now || !*now || sodium_memcmp(now->value().data(), hash.data(), hash.size()) != 0)
        return refuse(from, owner, refusal::write_key, error_code::write_key, "write key refused");
      ++from.usage.registered;
      registry_.remember_key(owner, hash);
    } else if (sodium_memcmp(registered->data(), hash.data(), hash.size()) != 0) {
      return refuse(from, owner, refusal::write_key, error_code::write_key, "write key refused");
    }
  } else if (!request.changes.empty()) {
    return refuse(from, owner, refusal::write_key, error_code::write_key, "changes without a write key");
  }

  if (!request.changes.empty()) {
    std::uint64_t adding = 0;
    for (const auto& c : request.changes) adding += c.data.size();
    if (over_total_quota(adding))
      return refuse(from, owner, refusal::quota, error_code::quota, "the relay's total quota reached");
    const write_result written = store_.write_changes(owner, request.changes, limits_.quota_bytes);
    if (written.outcome == write_outcome::quota_exceeded)
      return refuse(from, owner, refusal::quota, error_code::quota, "quota reached");
    if (written.outcome == write_outcome::failed)
      return refuse(from, owner, refusal::write_failed, error_code::write, "write failed");
    if (total_bytes_)
      for (const std::size_t i : written.inserted) *total_bytes_ += request.changes[i].data.size();
    // After the commit: an index loaded later reads these from storage anyway.
    if (auto* index = registry_.loaded_index(owner))
      for (const std::size_t i : written.inserted) index->insert(request.changes[i].timestamp);
    if (!written.inserted.empty()) {
      std::vector<const change*> fresh;
      for (const std::size_t i : written.inserted) fresh.push_back(&request.changes[i]);
      std::sort(fresh.begin(), fresh.end(), [](const change* a, const change* b) { return a->timestamp < b->timestamp; });
      broadcast(&from, owner, fresh, data.size());
    }
  }
  from.usage.refused_in_a_row = 0;

  if (request.ranges.empty()) return std::nullopt;
  // Listening first: a write committed after the load is announced, one before it is loaded.
  if (watch_) watch_->watch(owner);
  timestamp_index* index = registry_.index(owner, store_);
  if (!index) {
    reply_error(from, owner, error_code::sync);
    return std::nullopt;
  }
  builder_options options;
  options.type = message_type::response;
  options.total_max_size = limits_.max_message_bytes;
  options.ranges_max_size = limits_.max_ranges_bytes;
  message_builder builder(owner, options);
  const auto outcome = respond_to_ranges(
      *index, [&](const timestamp_bytes& t) { return store_.read_change(owner, t); }, request.ranges, builder);
  if (outcome == respond_outcome::sync_error) reply_error(from, owner, error_code::sync);
  else if (outcome == respond_outcome::added) from.send(share(builder.unwrap()));
  return std::nullopt;
}

void request_handler::deliver_remote(const owner_id& owner, const std::vector<change>& changes) {
  if (changes.empty()) return;
  if (auto* index = registry_.loaded_index(owner))
    for (const auto& c : changes) index->insert(c.timestamp);
  std::vector<const change*> all;
  std::size_t largest = 0;
  for (const auto& c : changes) {
    all.push_back(&c);
    largest = std::max(largest, c.data.size());
  }
  // Another process may take larger messages than this one: every change still goes out.
  broadcast(nullptr, owner, all, largest + 1024);
}

void request_handler::broadcast(const peer* from, const owner_id& owner, const std::vector<const change*>& changes,
                                std::size_t message_size) {
  std::vector<peer*> others = registry_.subscribers(owner);
  std::erase(others, from);
  if (others.empty()) return;
  builder_options options;
  options.type = message_type::broadcast;
  // The changes came in one message of this size, so they fit into broadcasts of it.
  options.total_max_size = std::max(limits_.max_message_bytes, message_size);
  const auto flush = [&](message_builder& builder) {
    const shared_bytes out = share(builder.unwrap());
    for (peer* p : others) p->send(out);
  };
  message_builder builder(owner, options);
  for (const change* c : changes) {
    if (builder.change_count() > 0 && !builder.can_add_message(c->data.size())) {
      flush(builder);
      builder = message_builder(owner, options);
    }
    builder.add_message(c->timestamp, c->data);
  }
  flush(builder);
}

}  // namespace sorbel::relay
