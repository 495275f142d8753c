// Accepts connections and hands each to a new session.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

#include "server_state.hpp"

namespace sorbel::relay {

class listener : public std::enable_shared_from_this<listener> {
public:
  listener(boost::asio::io_context& ioc, server_state& state);
  // Binds; an error message when the address cannot be used.
  std::optional<std::string> listen(const boost::asio::ip::tcp::endpoint& endpoint);
  unsigned short port() const;
  void run();
  void stop();

private:
  void do_accept();
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  server_state& state_;
};

}  // namespace sorbel::relay
