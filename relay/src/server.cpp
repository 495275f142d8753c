#include "server.hpp"

#include <sodium.h>
#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "owner_workers.hpp"
#include "session.hpp"

namespace sorbel::relay {

namespace {

// Every connection holds a descriptor; the usual soft limit of 1024 is far below
// what the relay is meant to hold.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::fprintf(stderr, "could not raise the descriptor limit\n");
}


admission_limits admission_settings(const relay_config& config) {
  admission_limits limits;
  limits.max_connections = config.max_connections;
  limits.reserved = std::min(config.reserved_connections, config.max_connections);
  limits.max_handshakes = config.max_handshakes;
  limits.per_prefix = config.max_connections_per_address;
  limits.ipv4_prefix_bits = config.ipv4_prefix_bits;
  return limits;
}

}  // namespace

// Without a token anyone may connect, so the caps on owners per connection hold.
handler_limits effective_limits(const relay_config& config) {
  handler_limits limits = config.limits;
  if (!config.token) {
    if (limits.max_owners_per_connection == 0) limits.max_owners_per_connection = config.open_max_owners_per_connection;
    if (limits.max_owners_per_minute == 0) limits.max_owners_per_minute = config.open_max_owners_per_minute;
  }
  const unsigned reserve = config.quota_reserve_percent.value_or(config.token ? 0 : config.open_quota_reserve_percent);
  limits.quota_reserve_bytes = limits.quota_total_bytes / 100 * reserve;
  return limits;
}

std::variant<std::unique_ptr<server>, std::string> server::create(relay_config config) {
  if (sodium_init() < 0) return std::string("libsodium could not start");
  raise_descriptor_limit();
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(config.host, ec);
  if (ec) return "invalid listen address " + config.host;
  if (config.database) {
    // Tells this process's notifications from those of the others.
    std::array<std::uint8_t, 8> random{};
    randombytes_buf(random.data(), random.size());
    std::string origin;
    for (auto b : random) origin += "0123456789abcdef"[b >> 4], origin += "0123456789abcdef"[b & 15];
    auto opened = postgres_storage::open(*config.database, origin);
    if (auto* error = std::get_if<storage_error>(&opened)) return error->message;
    const std::string url = *config.database;
    owner_workers::settings pool;
    pool.url = url;
    pool.origin = origin;
    pool.threads = config.database_connections;
    pool.max_loaded_owners = config.max_loaded_owners;
    pool.total_quota = config.limits.quota_total_bytes;
    pool.total_reserve = effective_limits(config).quota_reserve_bytes;
    pool.piece_changes = config.limits.write_piece_changes;
    pool.piece_bytes = config.limits.write_piece_bytes;
    pool.quota = config.limits.quota_bytes;
    auto started = owner_workers::start(pool);
    if (auto* error = std::get_if<storage_error>(&started)) return error->message;
    auto s = std::make_unique<server>(created{}, std::move(config), std::move(std::get<std::unique_ptr<postgres_storage>>(opened)));
    s->workers_ = std::move(std::get<std::unique_ptr<owner_workers>>(started));
    s->state_.workers = s->workers_.get();
    server& self = *s;
    remote_feed::callbacks on;
    on.announce = [&self](const owner_id& owner, const std::vector<sequence_range>& ranges) { self.read_remote(owner, ranges); };
    on.missed = [&self] {
      self.workers_->post_all([](postgres_storage&, owner_registry& cache) { cache.drop_indexes(); });
    };
    on.in_use = [&self](const owner_id& owner) {
      if (self.registry_.has_subscribers(owner)) return true;
      // Nobody listens for the owner any more, so its index could go stale.
      self.workers_->post(owner, [owner](postgres_storage&, owner_registry& cache) { cache.drop_index(owner); });
      return false;
    };
    s->feed_ = std::make_unique<remote_feed>(s->ioc_, url, origin, std::move(on));
    if (auto failed = s->feed_->start()) return failed->message;
    s->workers_->set_gate([feed = s->feed_.get()](const owner_id& owner, postgres_storage& store) { feed->ready(owner, store); });
    s->handler_.set_watch(s->feed_.get());
    return start_listening(std::move(s), address);
  }
  auto opened = open_sqlite_storage(config.data);
  if (auto* error = std::get_if<storage_error>(&opened)) return "cannot open the data folder: " + error->message;
  auto s = std::make_unique<server>(created{}, std::move(config), std::move(std::get<std::unique_ptr<storage>>(opened)));
  return start_listening(std::move(s), address);
}

namespace {
// Adjacent and overlapping ranges as one, so that many announcements make one read.
std::vector<sequence_range> merged(std::vector<sequence_range> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<sequence_range> out;
  for (const auto& r : ranges) {
    if (!out.empty() && r.first <= out.back().last + 1) out.back().last = std::max(out.back().last, r.last);
    else out.push_back(r);
  }
  return out;
}
}  // namespace

void server::read_remote(const owner_id& owner, const std::vector<sequence_range>& ranges) {
  {
    std::lock_guard lock(remote_mutex_);
    auto [it, first] = remote_ranges_.try_emplace(owner);
    it->second.insert(it->second.end(), ranges.begin(), ranges.end());
    // A read already queued for the owner takes these along.
    if (!first) return;
  }
  workers_->post(owner, [this, owner](postgres_storage& store, owner_registry& cache) {
    std::vector<sequence_range> due;
    {
      std::lock_guard lock(remote_mutex_);
      const auto it = remote_ranges_.find(owner);
      if (it == remote_ranges_.end()) return;
      due = merged(std::move(it->second));
      remote_ranges_.erase(it);
    }
    auto read = store.read_ranges(owner, due);
    if (auto* e = std::get_if<storage_error>(&read)) {
      std::fprintf(stderr, "reading changes of another relay process: %s\n", e->message.c_str());
      // What this process holds of the owner may now lack those changes.
      cache.drop_index(owner);
      return;
    }
    auto changes = std::make_shared<std::vector<change>>(std::move(std::get<std::vector<change>>(read)));
    if (auto* index = cache.loaded_index(owner))
      for (const auto& c : *changes) index->insert(c.timestamp);
    boost::asio::post(ioc_, [this, owner, changes] {
      try {
        handler_.broadcast_remote(owner, *changes);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error passing on changes of another process: %s\n", e.what());
      }
    });
  });
}

std::variant<std::unique_ptr<server>, std::string> server::start_listening(std::unique_ptr<server> s,
                                                                           const boost::asio::ip::address& address) {
  // Counted once here; /health then reads the count as it changes, never the database.
  if (auto count = s->store_->owner_count(); std::holds_alternative<std::uint64_t>(count))
    s->handler_.set_owner_count(std::get<std::uint64_t>(count));
  if (auto failed = s->listener_->listen({address, s->config_.port}))
    return "cannot listen on " + s->config_.host + ":" + std::to_string(s->config_.port) + ": " + *failed;
  s->listener_->run();
  return s;
}

server::server(created, relay_config config, std::unique_ptr<storage> store)
    : config_(std::move(config)),
      store_(std::move(store)),
      registry_(config_.max_owners_per_socket, config_.max_loaded_owners),
      handler_(*store_, registry_, effective_limits(config_)),
      state_{config_, *store_, registry_, handler_, {}, admission(admission_settings(config_)), {}, 0, false, nullptr, 0, 0, {}, {}, false},
      listener_(std::make_shared<listener>(ioc_, state_)) {}

server::~server() {
  // Sessions still waiting to be handled close their sockets while the loop exists.
  state_.ready.clear();
  // The feed hands work to the storage threads, and they ask it before their
  // jobs: it stops first and goes last.
  if (feed_) feed_->stop();
  workers_.reset();
  feed_.reset();
}

void server::run() { ioc_.run(); }

void server::handle_signals() {
  signals_.emplace(ioc_, SIGTERM, SIGINT);
  signals_->async_wait([this](const boost::system::error_code& ec, int) {
    if (!ec) shut_down();
  });
}

void server::stop() {
  boost::asio::post(ioc_, [this] { shut_down(); });
}

void server::shut_down() {
  if (state_.stopping) return;
  state_.stopping = true;
  listener_->stop();
  if (signals_) signals_->cancel();
  const std::vector<session*> open(state_.sessions.begin(), state_.sessions.end());
  // One that takes nothing would not take its close frame either: it goes at once.
  for (session* s : open) s->stalled() ? s->abort() : s->shut_down();
  shutdown_deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  poll_shutdown();
}

void server::poll_shutdown() {
  if (state_.sessions.empty()) {
    ioc_.stop();
    return;
  }
  // Peers that never answer the close must not hold the process past the deadline.
  const auto now = std::chrono::steady_clock::now();
  if (now >= shutdown_deadline_) {
    const std::vector<session*> open(state_.sessions.begin(), state_.sessions.end());
    for (session* s : open) s->abort();
  }
  // Nor may requests that a database never answers: their sessions go with the loop.
  if (now >= shutdown_deadline_ + std::chrono::seconds(5)) {
    ioc_.stop();
    return;
  }
  poll_timer_.expires_after(std::chrono::milliseconds(20));
  poll_timer_.async_wait([this](const boost::system::error_code&) { poll_shutdown(); });
}

}  // namespace sorbel::relay
