#include "request_handler.hpp"

#include <sodium.h>

#include <algorithm>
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

std::optional<close_code> request_handler::handle(peer& from, byte_view data) {
  const request_check check = check_request(data);
  if (check.result == request_check::verdict::other_version) {
    from.send(share(version_reply(check.owner)));
    return std::nullopt;
  }
  if (check.result != request_check::verdict::valid) {
    std::fprintf(stderr, "malformed request (%s)\n", check.cause.c_str());
    return close_code::protocol_error;
  }
  auto decoded = decode_message(data);
  if (!std::holds_alternative<decoded_message>(decoded)) return close_code::protocol_error;
  const message& request = std::get<decoded_message>(decoded).value;
  const owner_id& owner = request.owner;

  if (request.flag == subscription_flag::subscribe) {
    if (!registry_.subscribe(owner, from)) {
      std::fprintf(stderr, "owner %s: too many owners on one socket\n", owner_tag(owner).c_str());
      return close_code::policy_violation;
    }
    if (watch_) watch_->watch(owner);
  }
  if (request.flag == subscription_flag::unsubscribe) registry_.unsubscribe(owner, from);

  // Reading needs no key; writing needs the owner's one key, registered by its first use.
  if (request.key) {
    const key_hash hash = hash_key(*request.key);
    auto known = registry_.key(owner, store_);
    if (std::holds_alternative<storage_error>(known)) {
      reply_error(from, owner, error_code::write);
      return std::nullopt;
    }
    if (const auto& registered = std::get<std::optional<key_hash>>(known); !registered) {
      if (store_.register_key(owner, hash)) {
        reply_error(from, owner, error_code::write);
        return std::nullopt;
      }
      // Another key may have won the registration; read back what is stored.
      auto stored = store_.owner_key(owner);
      const auto* now = std::get_if<std::optional<key_hash>>(&stored);
      if (!now || !*now || sodium_memcmp(now->value().data(), hash.data(), hash.size()) != 0) {
        reply_error(from, owner, error_code::write_key);
        return std::nullopt;
      }
      registry_.remember_key(owner, hash);
    } else if (sodium_memcmp(registered->data(), hash.data(), hash.size()) != 0) {
      std::fprintf(stderr, "owner %s: write key refused\n", owner_tag(owner).c_str());
      reply_error(from, owner, error_code::write_key);
      return std::nullopt;
    }
  } else if (!request.changes.empty()) {
    reply_error(from, owner, error_code::write_key);
    return std::nullopt;
  }

  if (!request.changes.empty()) {
    const write_result written = store_.write_changes(owner, request.changes, limits_.quota_bytes);
    if (written.outcome == write_outcome::quota_exceeded) {
      std::fprintf(stderr, "owner %s: quota reached\n", owner_tag(owner).c_str());
      reply_error(from, owner, error_code::quota);
      return std::nullopt;
    }
    if (written.outcome == write_outcome::failed) {
      std::fprintf(stderr, "owner %s: write failed\n", owner_tag(owner).c_str());
      reply_error(from, owner, error_code::write);
      return std::nullopt;
    }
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
