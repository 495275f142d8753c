// One device connection: the HTTP request (health, token check, upgrade),
// then WebSocket messages in and a bounded queue of messages out.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "owner_registry.hpp"
#include "server_state.hpp"

namespace sorbel::relay {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

class session : public std::enable_shared_from_this<session>, public peer {
public:
  session(tcp::socket socket, server_state& state);
  ~session() override;
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  void run();
  void send(shared_bytes message) override;
  // Ends the connection with "going away", as on SIGTERM.
  void shut_down();
  // Drops the connection without a close handshake.
  void abort();

private:
  void do_read_request();
  void on_read_request(beast::error_code ec, std::size_t);
  void respond(http::status status, std::string body, std::string_view content_type);
  void on_accept(beast::error_code ec);
  void do_read();
  void on_read(beast::error_code ec, std::size_t);
  void do_write();
  void on_write(beast::error_code ec, std::size_t);
  void close(websocket::close_code code);
  void report(beast::error_code ec, const char* what);
  bool take_rate_token();

  server_state& state_;
  beast::tcp_stream stream_;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::deque<shared_bytes> queue_;
  std::size_t queued_bytes_ = 0;
  bool closing_ = false;
  bool counted_ = false;
  boost::asio::steady_timer rate_timer_;
  double rate_tokens_;
  std::chrono::steady_clock::time_point rate_time_;
};

// The last token parameter of a request target, percent-decoded once; none without one.
std::optional<std::string> token_parameter(std::string_view target);
// Whether the target's token equals the configured one, in time that shows neither length nor content.
bool token_matches(std::string_view target, const std::string& expected);

}  // namespace sorbel::relay
