// One device connection: the HTTP request (health, token check, upgrade),
// then WebSocket messages in and a bounded queue of messages out.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "owner_registry.hpp"
#include "server_state.hpp"

namespace sorbel::relay {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

struct reply_slot {
  bool done = false;
  std::vector<shared_bytes> replies;
  std::optional<close_code> close;
};

class session : public std::enable_shared_from_this<session>, public peer, public admitted {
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
  // Whether its queue holds more than a device would take (one that will not take a close frame either).
  bool stalled() const { return queued_bytes_ > state_.config.send_queue_bytes; }
  // Queued bytes past which its next request waits until the device takes them:
  // one answer slice, or the queue's own bound if that is smaller.
  std::size_t read_pause_bytes() const { return std::min(state_.config.send_queue_bytes, state_.config.limits.answer_slice()); }
  void displace() override { abort(); }
  void holds_data() override { state_.admit.establish(*this); }

private:
  void do_read_request();
  void on_read_request(beast::error_code ec, std::size_t);
  void respond(http::status status, std::string body, std::string_view content_type, bool any_origin = false);
  void on_accept(beast::error_code ec);
  void do_read();
  void on_read(beast::error_code ec, std::size_t);
  // On SQLite: the message in the read buffer, stored and answered on the loop.
  void handle_message();
  // How much of its budgets (its own, its network's) it has left, 1 when full:
  // those with most left are handled first.
  double budget_left(std::chrono::steady_clock::time_point now);
  // Handles waiting messages for a short turn, then lets the loop serve every
  // other connection (handshakes, writes) before the next turn.
  static void handle_ready(server_state& state, const boost::asio::any_io_executor& loop);
  void do_write();
  void on_write(beast::error_code ec, std::size_t);
  void close(websocket::close_code code);
  class request_job;
  // With storage threads: the request in the read buffer goes to them, unless
  // the process has no room for it; then it waits in the buffer, reading paused.
  void submit();
  // On SQLite: the rest of a request written in pieces, one piece per turn of the loop.
  void write_pieces(std::shared_ptr<request_handler::piecewise_write> w, std::shared_ptr<std::vector<shared_bytes>> replies);
  // The next piece in a turn of its own: the loop serves the others first.
  void next_piece(std::shared_ptr<request_handler::piecewise_write> w, std::shared_ptr<std::vector<shared_bytes>> replies);
  void end_request(std::optional<close_code> verdict, std::vector<shared_bytes>& replies);
  void complete(reply_slot& slot, const pending_request& work, request_outcome& outcome, bool failed,
                std::size_t size, bool ranged);
  // Sends the replies that are due, in the order of their requests.
  void flush();
  void resume_reading();
  // Lets sessions that hold a request go on while the process has room.
  void wake_waiting();
  void report(beast::error_code ec, const char* what);
  bool take_rate_token();
  // Seconds until its answer budgets (its own, its network's) hold something again.
  double answer_wait();
  // Starts or stops the clock on a queue that the device does not take.
  void watch_queue();
  void answer_health(const http::request<http::string_body>& request);

  server_state& state_;
  beast::tcp_stream stream_;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::deque<shared_bytes> queue_;
  std::size_t queued_bytes_ = 0;
  bool closing_ = false;
  bool counted_ = false;
  // A read waits for the send queue to drain below its cap, or for requests in flight.
  bool read_paused_ = false;
  // Requests not yet answered, oldest first; each holds its replies until those before it are sent.
  std::deque<std::shared_ptr<reply_slot>> slots_;
  std::size_t in_flight_bytes_ = 0;
  // Of those, the ones that ask about ranges.
  std::size_t ranged_in_flight_ = 0;
  // The read buffer holds a request that waits for room in the process.
  bool held_ = false;
  boost::asio::steady_timer request_timer_;
  boost::asio::steady_timer rate_timer_;
  double rate_tokens_;
  std::chrono::steady_clock::time_point rate_time_;
  // Replies sent while `replying_` count against its budget and its network's.
  answer_budget budget_;
  answer_budget* network_budget_ = nullptr;
  bool replying_ = false;
  boost::asio::steady_timer slow_timer_;
  bool slow_timer_running_ = false;
};

// The last token parameter of a request target, percent-decoded once; none without one.
std::optional<std::string> token_parameter(std::string_view target);
// The token a request carries, wherever a device may put it; none without one.
std::optional<std::string> request_token(const http::request<http::string_body>& request);
// Whether a given token equals the configured one, in time that shows neither length nor
// content; none, or an empty one, never matches.
bool token_equal(const std::optional<std::string>& given, const std::string& expected);
// The last address of an X-Forwarded-For header (the one the nearest proxy added).
std::string last_forwarded_address(std::string_view header);
// Whether the target's token equals the configured one, in time that shows neither length nor content.
bool token_matches(std::string_view target, const std::string& expected);

// The protocol devices offer, named back in the relay's answer.
inline constexpr std::string_view relay_subprotocol = "sorbel.v1";

// What a Sec-WebSocket-Protocol header offers: the relay's protocol, and the
// device's token as "token.<unpadded base64url>". A token item that does not
// decode gives an empty token, which matches nothing.
struct offered_protocols {
  bool relay = false;
  std::optional<std::string> token;
};
offered_protocols parse_offered_protocols(std::string_view header);

}  // namespace sorbel::relay
