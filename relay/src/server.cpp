#include "server.hpp"

#include <sodium.h>
#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <vector>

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

// Without a token anyone may connect, so the caps on owners per connection hold.
handler_limits effective_limits(const relay_config& config) {
  handler_limits limits = config.limits;
  if (!config.token) {
    if (limits.max_owners_per_connection == 0) limits.max_owners_per_connection = config.open_max_owners_per_connection;
    if (limits.max_owners_per_minute == 0) limits.max_owners_per_minute = config.open_max_owners_per_minute;
  }
  return limits;
}

}  // namespace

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
    auto& pg = *std::get<std::unique_ptr<postgres_storage>>(opened);
    const std::string url = *config.database;
    auto s = std::make_unique<server>(created{}, std::move(config), std::move(std::get<std::unique_ptr<postgres_storage>>(opened)));
    server& self = *s;
    remote_feed::callbacks on;
    on.deliver = [&self](const owner_id& owner, const std::vector<change>& changes) {
      try {
        self.handler_.deliver_remote(owner, changes);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error passing on changes of another process: %s\n", e.what());
        self.registry_.drop_index(owner);
      }
    };
    on.missed = [&self] { self.registry_.drop_indexes(); };
    on.in_use = [&self](const owner_id& owner) {
      if (self.registry_.has_subscribers(owner)) return true;
      // Nobody listens for the owner any more, so its index could go stale.
      self.registry_.drop_index(owner);
      return false;
    };
    s->feed_ = std::make_unique<remote_feed>(s->ioc_, url, pg, std::move(on));
    if (auto failed = s->feed_->start()) return failed->message;
    s->handler_.set_watch(s->feed_.get());
    return start_listening(std::move(s), address);
  }
  auto opened = open_sqlite_storage(config.data);
  if (auto* error = std::get_if<storage_error>(&opened)) return "cannot open the data folder: " + error->message;
  auto s = std::make_unique<server>(created{}, std::move(config), std::move(std::get<std::unique_ptr<storage>>(opened)));
  return start_listening(std::move(s), address);
}

std::variant<std::unique_ptr<server>, std::string> server::start_listening(std::unique_ptr<server> s,
                                                                           const boost::asio::ip::address& address) {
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
      state_{config_, *store_, registry_, handler_, {}, {}, 0, false},
      listener_(std::make_shared<listener>(ioc_, state_)) {}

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
  for (session* s : open) s->shut_down();
  shutdown_deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  poll_shutdown();
}

void server::poll_shutdown() {
  if (state_.sessions.empty()) {
    ioc_.stop();
    return;
  }
  // Peers that never answer the close must not hold the process past the deadline.
  if (std::chrono::steady_clock::now() >= shutdown_deadline_) {
    const std::vector<session*> open(state_.sessions.begin(), state_.sessions.end());
    for (session* s : open) s->abort();
  }
  poll_timer_.expires_after(std::chrono::milliseconds(20));
  poll_timer_.async_wait([this](const boost::system::error_code&) { poll_shutdown(); });
}

}  // namespace sorbel::relay
