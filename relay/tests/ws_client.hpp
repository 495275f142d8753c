// A blocking WebSocket client of the relay, for tests that drive real relays.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <optional>
#include <string>

#include "codec.hpp"

namespace sorbel::relay::test {

class client {
public:
  // Connects and upgrades; the handshake's HTTP status is kept. `from` binds a
  // loopback address of the test's choice; `forwarded_for` is sent as X-Forwarded-For.
  boost::beast::error_code connect(unsigned short port, const std::string& target = "/", int receive_buffer = 0,
                                   const char* from = nullptr, const char* forwarded_for = nullptr) {
    boost::beast::error_code ec;
    ws_.next_layer().open(boost::asio::ip::tcp::v4(), ec);
    if (receive_buffer) ws_.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer), ec);
    if (from) ws_.next_layer().bind({boost::asio::ip::make_address(from), 0}, ec);
    if (forwarded_for)
      ws_.set_option(boost::beast::websocket::stream_base::decorator(
          [value = std::string(forwarded_for)](boost::beast::websocket::request_type& req) { req.set("X-Forwarded-For", value); }));
    ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return ec;
    // A message that never comes fails the read after a while instead of hanging the test.
    const timeval wait{20, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ws_.read_message_max(0);
    ws_.binary(true);
    ws_.handshake("127.0.0.1", target, ec);
    return ec;
  }
  void send(const bytes& data) { ws_.write(boost::asio::buffer(data)); }
  // False when the connection is gone.
  bool try_send(const bytes& data) {
    boost::beast::error_code ec;
    ws_.write(boost::asio::buffer(data), ec);
    return !ec;
  }
  void send_text(const std::string& text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text));
    ws_.binary(true);
  }
  // The next message, or none when the connection ended (its close reason kept).
  std::optional<bytes> read() {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return std::nullopt;
    const auto data = buffer.cdata();
    const auto* begin = static_cast<const std::uint8_t*>(data.data());
    return bytes(begin, begin + data.size());
  }
  std::uint16_t close_code() const { return ws_.reason().code; }

private:
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{ioc_};
};

}  // namespace sorbel::relay::test
