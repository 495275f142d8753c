#include "listener.hpp"

#include <boost/beast/core/bind_handler.hpp>

#include <cstdio>

#include "session.hpp"

namespace sorbel::relay {

listener::listener(boost::asio::io_context& ioc, server_state& state) : ioc_(ioc), acceptor_(ioc), state_(state) {}

std::optional<std::string> listener::listen(const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

unsigned short listener::port() const { return acceptor_.local_endpoint().port(); }

void listener::run() { do_accept(); }

void listener::stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void listener::do_accept() {
  acceptor_.async_accept(
                         boost::beast::bind_front_handler(&listener::on_accept, shared_from_this()));
}

void listener::on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
  if (ec == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (ec) {
    std::fprintf(stderr, "accept: %s\n", ec.message().c_str());
  } else if (state_.sessions.size() >= state_.config.max_connections) {
    boost::system::error_code ignored;
    socket.close(ignored);
  } else {
    std::make_shared<session>(std::move(socket), state_)->run();
  }
  do_accept();
}

}  // namespace sorbel::relay
