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

// Reads the changes an answer sends a slice at a time: asked for one, it reads
// that one and the next ones of the index with one query, as many as the
// answer's room left is likely to take (by the sizes read so far).
class slice_reader {
public:
  slice_reader(storage& store, const owner_id& owner, const timestamp_index& index, std::function<std::size_t()> room)
      : store_(store), owner_(owner), index_(index), room_(std::move(room)) {}

  std::optional<bytes> operator()(const timestamp_bytes& t) {
    while (next_ < read_.size() && read_[next_].timestamp < t) ++next_;
    if (next_ >= read_.size() || read_[next_].timestamp != t) {
      const std::size_t from = index_.lower_bound(t);
      if (from >= index_.size()) return std::nullopt;
      const std::size_t average = rows_ ? std::max<std::size_t>(1, bytes_ / rows_) : 0;
      const std::size_t count =
          average ? std::clamp<std::size_t>(room_() / average + 1, 1, max_rows) : first_rows;
      auto got = store_.read_span(owner_, t, index_.at(std::min(index_.size(), from + count) - 1));
      if (!std::holds_alternative<std::vector<change>>(got)) return std::nullopt;
      read_ = std::move(std::get<std::vector<change>>(got));
      next_ = 0;
      for (const auto& c : read_) bytes_ += c.data.size();
      rows_ += read_.size();
      if (read_.empty() || read_[0].timestamp != t) return std::nullopt;
    }
    return std::move(read_[next_++].data);
  }

private:
  // Changes may be up to a message each: the first read stays small.
  static constexpr std::size_t first_rows = 8;
  static constexpr std::size_t max_rows = 1024;
  storage& store_;
  const owner_id& owner_;
  const timestamp_index& index_;
  std::function<std::size_t()> room_;
  std::vector<change> read_;
  std::size_t next_ = 0;
  std::size_t bytes_ = 0, rows_ = 0;
};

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

namespace {
shared_bytes error_reply(const owner_id& owner, error_code code) {
  builder_options options;
  options.type = message_type::response;
  options.code = code;
  return share(message_builder(owner, options).unwrap());
}
}  // namespace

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
                                                  const char* what, std::vector<shared_bytes>& replies) {
  log_refusal(from, kind, owner, what);
  replies.push_back(error_reply(owner, code));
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

bool request_handler::over_total_quota(storage& store, const owner_id& owner, std::uint64_t adding) {
  if (limits_.quota_total_bytes == 0 || store.counts_total_quota()) return false;
  if (!total_bytes_) {
    auto stored = store.total_bytes();
    if (!std::holds_alternative<std::uint64_t>(stored)) return true;
    total_bytes_ = std::get<std::uint64_t>(stored);
  }
  if (*total_bytes_ + adding > limits_.quota_total_bytes) return true;
  const std::uint64_t reserve = std::min(limits_.quota_reserve_bytes, limits_.quota_total_bytes);
  if (*total_bytes_ + adding <= limits_.quota_total_bytes - reserve) return false;
  // Into the reserve: only for an owner that holds data already.
  const auto held = store.owner_bytes(owner);
  return !std::holds_alternative<std::uint64_t>(held) || std::get<std::uint64_t>(held) == 0;
}

std::optional<close_code> request_handler::handle(peer& from, byte_view data) {
  std::vector<shared_bytes> replies;
  auto ready = prepare(from, data, replies);
  if (ready.work) {
    request_outcome outcome = execute(*ready.work, store_, registry_, from.usage.prefix);
    ready.close = finish(from, *ready.work, outcome, replies);
  }
  for (auto& r : replies) from.send(std::move(r));
  return ready.close;
}

request_handler::prepared request_handler::prepare(peer& from, byte_view data, std::vector<shared_bytes>& replies) {
  prepared out;
  message request;
  const request_check check =
      check_request(data, request_bounds{limits_.max_ranges_bytes, limits_.max_range_timestamps}, &request);
  if (check.result == request_check::verdict::other_version) {
    replies.push_back(share(version_reply(check.owner)));
    return out;
  }
  if (check.result != request_check::verdict::valid) {
    // Each ends its connection, so a flood of them comes over many: one line an
    // interval for all of them, with a count of those not logged.
    const auto now = connection_usage::clock::now();
    if (malformed_log_.logged && now - malformed_log_.last_line < limits_.refusal_log_interval) {
      ++malformed_log_.unlogged;
    } else {
      if (malformed_log_.unlogged > 0)
        std::fprintf(stderr, "malformed request (%s; and %zu more since the last line)\n", check.cause.c_str(),
                     malformed_log_.unlogged);
      else
        std::fprintf(stderr, "malformed request (%s)\n", check.cause.c_str());
      malformed_log_ = {now, true, 0};
    }
    out.close = close_code::protocol_error;
    return out;
  }
  from.usage.sent_request = true;
  const owner_id& owner = request.owner;
  if ((out.close = check_owner(from, owner))) return out;

  if (request.flag == subscription_flag::subscribe) {
    if (!registry_.subscribe(owner, from)) {
      std::fprintf(stderr, "owner %s: too many owners on one socket\n", owner_tag(owner).c_str());
      out.close = close_code::policy_violation;
      return out;
    }
    if (watch_) watch_->watch(owner);
  }
  if (request.flag == subscription_flag::unsubscribe) registry_.unsubscribe(owner, from);

  // A change stamped further ahead than the devices accept would be refused by
  // every other device of the owner, with the whole message that carries it.
  // None of the request's changes is stored, but its ranges are still answered:
  // a device whose clock runs fast keeps receiving what the others wrote.
  if (!request.changes.empty()) {
    const std::uint64_t limit = now_() + limits_.max_drift_ms;
    const bool drifted = std::any_of(request.changes.begin(), request.changes.end(),
                                     [&](const change& c) { return timestamp_millis(c.timestamp) > limit; });
    if (drifted) {
      out.close = refuse(from, owner, refusal::drift, error_code::write, "change stamped too far ahead of the clock", replies);
      if (out.close || request.ranges.empty()) return out;
      request.changes.clear();
    }
  }
  if (!request.changes.empty()) {
    if (!request.key) {
      out.close = refuse(from, owner, refusal::write_key, error_code::write_key, "changes without a write key", replies);
      return out;
    }
  }
  if (!request.key && request.ranges.empty()) {
    from.usage.refused_in_a_row = 0;
    return out;
  }
  // Listening first: a write committed after the load is announced, one before it is loaded.
  if (watch_ && !request.ranges.empty()) watch_->watch(owner);
  out.work = pending_request{std::move(request), data.size()};
  return out;
}

request_outcome request_handler::execute(const pending_request& work, storage& store, owner_registry& cache,
                                         const std::string& prefix) {
  request_outcome out;
  if (!before_write(work, store, cache, prefix, out)) return out;
  std::optional<write_result> written;
  if (!work.request.changes.empty()) written = store.write_changes(work.request.owner, work.request.changes, limits_.quota_bytes);
  after_write(work, store, cache, written ? &*written : nullptr, out);
  return out;
}

void request_handler::account(const message& request, std::span<const std::size_t> inserted, storage& store,
                              owner_registry& cache) {
  if (total_bytes_)
    for (const std::size_t i : inserted) *total_bytes_ += store.stored_bytes(request.changes[i].data.size());
  // After the commit: an index loaded later reads these from storage anyway.
  if (auto* index = cache.loaded_index(request.owner))
    for (const std::size_t i : inserted) index->insert(request.changes[i].timestamp);
}

bool request_handler::start_pieces(piecewise_write& w, const std::string& prefix) {
  const auto& changes = w.work.request.changes;
  std::uint64_t adding = 0, size = 0;
  for (const auto& c : changes) {
    adding += store_.stored_bytes(c.data.size());
    size += c.data.size();
  }
  const bool large = changes.size() > limits_.write_piece_changes || size > limits_.write_piece_bytes;
  if (!large) {
    w.outcome = execute(w.work, store_, registry_, prefix);
    return false;
  }
  if (!before_write(w.work, store_, registry_, prefix, w.outcome)) return false;
  // Near the owner's quota only the whole request in one transaction tells
  // exactly whether what it adds fits (some of it may be stored already).
  const auto held = store_.owner_bytes(w.work.request.owner);
  if (!std::holds_alternative<std::uint64_t>(held) || std::get<std::uint64_t>(held) + adding > limits_.quota_bytes) {
    const write_result written = store_.write_changes(w.work.request.owner, changes, limits_.quota_bytes);
    after_write(w.work, store_, registry_, &written, w.outcome);
    return false;
  }
  w.in_pieces = true;
  w.written.outcome = write_outcome::written;
  return true;
}

bool request_handler::write_piece(piecewise_write& w) {
  const message& request = w.work.request;
  const auto& changes = request.changes;
  std::size_t end = w.next, size = 0;
  while (end < changes.size() && end - w.next < limits_.write_piece_changes &&
         (end == w.next || size + changes[end].data.size() <= limits_.write_piece_bytes))
    size += changes[end++].data.size();
  const std::vector<change> piece(changes.begin() + static_cast<std::ptrdiff_t>(w.next),
                                  changes.begin() + static_cast<std::ptrdiff_t>(end));
  const write_result r = store_.write_changes(request.owner, piece, limits_.quota_bytes);
  if (r.outcome != write_outcome::written) {
    // Refused half-way (another connection wrote the owner meanwhile): what
    // the earlier pieces stored stays and is counted; the device, refused,
    // sends it again and it is found stored.
    w.written.inserted.clear();
    w.written.outcome = r.outcome;
    after_write(w.work, store_, registry_, &w.written, w.outcome, true);
    return true;
  }
  // Counted and indexed piece by piece once committed: the whole request's
  // index update at its end would hold the loop for tens of milliseconds.
  const std::size_t before = w.written.inserted.size();
  for (const std::size_t i : r.inserted) w.written.inserted.push_back(w.next + i);
  account(request, std::span<const std::size_t>(w.written.inserted).subspan(before), store_, registry_);
  w.next = end;
  if (w.next < changes.size()) return false;
  after_write(w.work, store_, registry_, &w.written, w.outcome, true);
  return true;
}

bool request_handler::take_registration(const std::string& prefix) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(registrations_mutex_);
  // Networks that registered nothing for a minute are forgotten, so the map
  // stays as small as the networks registering now.
  if (registrations_.size() > 1024)
    std::erase_if(registrations_, [&](const auto& r) { return now - r.second.minute_start >= std::chrono::minutes(1); });
  auto& r = registrations_[prefix];
  if (now - r.minute_start >= std::chrono::minutes(1)) {
    r.minute_start = now;
    r.count = 0;
  }
  if (r.count >= limits_.max_new_owners_per_minute) return false;
  ++r.count;
  return true;
}

void request_handler::give_back_registration(const std::string& prefix) {
  std::lock_guard lock(registrations_mutex_);
  if (auto it = registrations_.find(prefix); it != registrations_.end() && it->second.count > 0) --it->second.count;
}

bool request_handler::before_write(const pending_request& work, storage& store, owner_registry& cache,
                                   const std::string& prefix, request_outcome& out) {
  const message& request = work.request;
  const owner_id& owner = request.owner;
  const auto refused = [&](refusal kind, error_code code, const char* what) {
    out.refused = request_outcome::refused_write{kind, code, what};
    return false;
  };

  // Reading needs no key; writing needs the owner's one key, registered by its first use.
  if (request.key) {
    const key_hash hash = hash_key(*request.key);
    auto known = cache.key(owner, store);
    if (std::holds_alternative<storage_error>(known))
      return refused(refusal::write_failed, error_code::write, "key could not be read");
    if (const auto& stored_key = std::get<std::optional<key_hash>>(known); !stored_key) {
      // Taken before the registration and given back when it does not count, so
      // that requests running at once on several threads stay within the cap.
      // Per network and minute: reconnecting or spreading over addresses buys no more.
      if (!take_registration(prefix))
        return refused(refusal::owners, error_code::quota, "too many new owners from one network this minute");
      if (store.register_key(owner, hash)) {
        give_back_registration(prefix);
        return refused(refusal::write_failed, error_code::write, "key could not be registered");
      }
      // Another key may have won the registration; read back what is stored.
      auto stored = store.owner_key(owner);
      const auto* now = std::get_if<std::optional<key_hash>>(&stored);
      if (!now || !*now || sodium_memcmp(now->value().data(), hash.data(), hash.size()) != 0) {
        give_back_registration(prefix);
        return refused(refusal::write_key, error_code::write_key, "write key refused");
      }
      cache.remember_key(owner, hash);
      ++owners_;
    } else if (sodium_memcmp(stored_key->data(), hash.data(), hash.size()) != 0) {
      return refused(refusal::write_key, error_code::write_key, "write key refused");
    } else {
      out.holds_data = true;
    }
  }
  if (!request.changes.empty()) {
    std::uint64_t adding = 0;
    for (const auto& c : request.changes) adding += store.stored_bytes(c.data.size());
    if (over_total_quota(store, owner, adding)) return refused(refusal::quota, error_code::quota, "the relay's total quota reached");
  }
  return true;
}

void request_handler::after_write(const pending_request& work, storage& store, owner_registry& cache,
                                  const write_result* written, request_outcome& out, bool counted) {
  const message& request = work.request;
  const owner_id& owner = request.owner;
  const auto refused = [&](refusal kind, error_code code, const char* what) {
    out.refused = request_outcome::refused_write{kind, code, what};
  };
  if (written) {
    if (written->outcome == write_outcome::quota_exceeded) return refused(refusal::quota, error_code::quota, "quota reached");
    if (written->outcome == write_outcome::total_quota_exceeded)
      return refused(refusal::quota, error_code::quota, "the relay's total quota reached");
    if (written->outcome == write_outcome::failed) return refused(refusal::write_failed, error_code::write, "write failed");
    if (!counted) account(request, written->inserted, store, cache);
    out.fresh = written->inserted;
    out.holds_data = true;
    // Devices send their changes ascending: a large write is not sorted again on the loop.
    const auto earlier = [&](std::size_t a, std::size_t b) { return request.changes[a].timestamp < request.changes[b].timestamp; };
    if (!std::is_sorted(out.fresh.begin(), out.fresh.end(), earlier)) std::sort(out.fresh.begin(), out.fresh.end(), earlier);
  }

  if (request.ranges.empty()) return;
  timestamp_index* index = cache.index(owner, store);
  if (!index) {
    out.replies.push_back(error_reply(owner, error_code::sync));
    return;
  }
  builder_options options;
  options.type = message_type::response;
  options.total_max_size = limits_.max_message_bytes;
  options.ranges_max_size = limits_.max_ranges_bytes;
  message_builder builder(owner, options);
  const std::size_t slice = limits_.answer_slice();
  slice_reader reader(store, owner, *index, [&] { return slice > builder.size() ? slice - builder.size() : 0; });
  const auto answered = respond_to_ranges(
      *index, [&](const timestamp_bytes& t) { return reader(t); }, request.ranges, builder, slice);
  if (answered == respond_outcome::sync_error) out.replies.push_back(error_reply(owner, error_code::sync));
  else if (answered == respond_outcome::added) out.replies.push_back(share(builder.unwrap()));
}

std::optional<close_code> request_handler::finish(peer& from, const pending_request& work, request_outcome& outcome,
                                                  std::vector<shared_bytes>& replies) {
  const message& request = work.request;
  if (outcome.refused)
    return refuse(from, request.owner, outcome.refused->kind, outcome.refused->code, outcome.refused->what, replies);
  if (outcome.holds_data) from.holds_data();
  if (!outcome.fresh.empty()) {
    std::vector<const change*> fresh;
    for (const std::size_t i : outcome.fresh) fresh.push_back(&request.changes[i]);
    broadcast(&from, request.owner, fresh, work.size);
  }
  from.usage.refused_in_a_row = 0;
  for (auto& r : outcome.replies) replies.push_back(std::move(r));
  return std::nullopt;
}

void request_handler::broadcast_remote(const owner_id& owner, const std::vector<change>& changes) {
  if (changes.empty()) return;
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
