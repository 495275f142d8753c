// Accepts connections and hands each to a new session. Out of descriptors it
// still takes the waiting connection (with a descriptor it keeps in reserve)
// and closes it, and it backs off on errors instead of spinning.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "server_state.hpp"

namespace sorbel::relay {

class listener : public std::enable_shared_from_this<listener> {
public:
  listener(boost::asio::io_context& ioc, server_state& state);
  ~listener();
  listener(const listener&) = delete;
  listener& operator=(const listener&) = delete;
  // Binds; an error message when the address cannot be used.
  std::optional<std::string> listen(const boost::asio::ip::tcp::endpoint& endpoint);
  unsigned short port() const;
  void run();
  void stop();

private:
  void do_accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  // Takes one waiting connection with the reserve descriptor and closes it.
  void shed_one();
  void open_reserve();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  server_state& state_;
  boost::asio::steady_timer backoff_timer_;
  std::chrono::milliseconds backoff_{0};
  int reserve_fd_ = -1;
};

// The delay after `previous` when accepting fails again: 100 ms, doubling to 5 s.
std::chrono::milliseconds next_accept_backoff(std::chrono::milliseconds previous);

}  // namespace sorbel::relay
