// A whole relay on one thread: storage, registry, handler, listener and the
// signals that stop it. `main` and the tests both start relays through this.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "listener.hpp"
#include "remote_feed.hpp"
#include "owner_registry.hpp"
#include "request_handler.hpp"
#include "server_state.hpp"
#include "storage.hpp"

namespace sorbel::relay {

class owner_workers;

// The handler's limits as the configuration sets them: without a token anyone
// may connect, so the caps on owners per connection and the quota reserve hold.
handler_limits effective_limits(const relay_config& config);

class server {
  struct created {};

public:
  static std::variant<std::unique_ptr<server>, std::string> create(relay_config config);
  server(created, relay_config config, std::unique_ptr<storage> store);
  ~server();

  unsigned short port() const { return listener_->port(); }
  // Runs until stopped: by `stop`, or by SIGTERM or SIGINT when `handle_signals` was called.
  void run();
  void handle_signals();
  // Safe from any thread: closes every connection with "going away", then returns from run.
  void stop();

private:
  static std::variant<std::unique_ptr<server>, std::string> start_listening(std::unique_ptr<server> s,
                                                                            const boost::asio::ip::address& address);
  void shut_down();
  void poll_shutdown();
  // Reads changes that another process announced on the owner's storage thread,
  // into the index held there, then broadcasts them here.
  void read_remote(const owner_id& owner, const std::vector<sequence_range>& ranges);

  relay_config config_;
  std::unique_ptr<storage> store_;
  owner_registry registry_;
  request_handler handler_;
  server_state state_;
  boost::asio::io_context ioc_{1};
  // With PostgreSQL: the storage threads (stopped before the event loop goes),
  // and the announced ranges not read yet, per owner.
  std::mutex remote_mutex_;
  std::map<owner_id, std::vector<sequence_range>> remote_ranges_;
  std::unique_ptr<owner_workers> workers_;
  std::shared_ptr<listener> listener_;
  std::optional<boost::asio::signal_set> signals_;
  boost::asio::steady_timer poll_timer_{ioc_};
  std::chrono::steady_clock::time_point shutdown_deadline_;
  // With PostgreSQL: what the other relay processes store.
  std::unique_ptr<remote_feed> feed_;
};

}  // namespace sorbel::relay
