#include "session.hpp"

#include <sodium.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "owner_workers.hpp"

namespace sorbel::relay {
namespace {

constexpr std::size_t max_header_bytes = 8 * 1024;

// Requests of one connection in flight, in all, and of those that ask about
// ranges (the ones with large answers): as many as whose answers still fit
// between the queue where reading pauses and the one where the connection is
// dropped, so that answering them can never drop it.
constexpr std::size_t requests_in_flight_per_connection = 32;
std::size_t range_requests_in_flight_per_connection(const relay_config& c) {
  const std::size_t room = c.max_queue_bytes > c.send_queue_bytes ? c.max_queue_bytes - c.send_queue_bytes : 0;
  return std::clamp<std::size_t>(room / std::max<std::size_t>(1, c.limits.max_message_bytes), 1,
                                 requests_in_flight_per_connection);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> token_parameter(std::string_view target) {
  // Devices percent-encode the token and append it as "token=" after any query
  // of their own ("?" or "&" before it); other parameters may follow it. The
  // value is decoded once, so the one form on the wire is the encoded one.
  const std::size_t query = target.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::optional<std::string_view> raw;
  std::size_t at = query;
  while (at < target.size()) {
    const std::size_t start = at + 1;
    std::size_t end = target.find_first_of("&?", start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view parameter = target.substr(start, end - start);
    if (parameter.starts_with("token=")) raw = parameter.substr(6);
    at = end;
  }
  if (!raw) return std::nullopt;
  std::string out;
  out.reserve(raw->size());
  for (std::size_t i = 0; i < raw->size(); ++i) {
    const char c = (*raw)[i];
    if (c == '%' && i + 2 < raw->size()) {
      const int hi = hex_digit((*raw)[i + 1]), lo = hex_digit((*raw)[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string last_forwarded_address(std::string_view header) {
  const auto comma = header.rfind(',');
  std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  return std::string(last);
}

offered_protocols parse_offered_protocols(std::string_view header) {
  offered_protocols offered;
  while (!header.empty()) {
    const auto comma = header.find(',');
    auto item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == relay_subprotocol) {
      offered.relay = true;
    } else if (item.starts_with("token.")) {
      const auto text = item.substr(6);
      std::string decoded(text.size(), '\0');
      std::size_t length = 0;
      const char* end = nullptr;
      // Unpadded base64url, the form a subprotocol name can carry; anything else is no token.
      if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(), text.size(),
                            nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0 &&
          end == text.data() + text.size()) {
        decoded.resize(length);
        offered.token = std::move(decoded);
      } else {
        offered.token = std::string();
      }
    }
  }
  return offered;
}

std::optional<std::string> request_token(const http::request<http::string_body>& request) {
  // The subprotocol header, where browsers do not log it, decides when it carries a
  // token; older devices put theirs in the address.
  const auto protocols = request[http::field::sec_websocket_protocol];
  if (auto offered = parse_offered_protocols(std::string_view(protocols.data(), protocols.size())); offered.token)
    return offered.token;
  return token_parameter(std::string_view(request.target().data(), request.target().size()));
}

bool token_equal(const std::optional<std::string>& given, const std::string& expected) {
  if (!given || given->empty()) return false;
  // Digests of equal length, so neither the length nor the first difference shows in the time taken.
  unsigned char given_digest[crypto_generichash_BYTES];
  unsigned char expected_digest[crypto_generichash_BYTES];
  crypto_generichash(given_digest, sizeof given_digest, reinterpret_cast<const unsigned char*>(given->data()),
                     given->size(), nullptr, 0);
  crypto_generichash(expected_digest, sizeof expected_digest, reinterpret_cast<const unsigned char*>(expected.data()),
                     expected.size(), nullptr, 0);
  return sodium_memcmp(given_digest, expected_digest, sizeof given_digest) == 0;
}

bool token_matches(std::string_view target, const std::string& expected) {
  return token_equal(token_parameter(target), expected);
}

session::session(tcp::socket socket, server_state& state)
    : state_(state),
      stream_(std::move(socket)),
      request_timer_(stream_.get_executor()),
      rate_timer_(stream_.get_executor()),
      rate_tokens_(state.config.max_messages_per_second),
      rate_time_(std::chrono::steady_clock::now()),
      slow_timer_(stream_.get_executor()) {
  budget_.tokens = answer_budget::burst(state.config.answer_bytes_per_second);
  state_.sessions.insert(this);
  // The kernel grows a loopback or fast link's send buffer to megabytes, and a
  // device that reads nothing would hold all of it: what it has not been sent
  // yet stays in our queue instead, where it counts against the connection.
  // Bytes already on their way are not limited, so fast links keep their speed.
  const int unsent = static_cast<int>(state_.config.limits.answer_slice());
  ::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
}

session::~session() {
  state_.registry.remove_peer(*this);
  state_.sessions.erase(this);
  state_.admit.leave(*this);
  if (network_budget_ && --network_budget_->users == 0) state_.network_budgets.erase(usage.prefix);
  if (counted_) --state_.sockets;
}

void session::run() {
  boost::asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read_request(); });
}

void session::do_read_request() {
  parser_.emplace();
  parser_->header_limit(max_header_bytes);
  parser_->body_limit(max_header_bytes);
  // A connection that never finishes its request holds a place among the
  // handshakes: not for long.
  stream_.expires_after(std::min(state_.config.request_timeout, state_.config.handshake_timeout));
  http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&session::on_read_request, shared_from_this()));
}

void session::respond(http::status status, std::string body, std::string_view content_type, bool any_origin) {
  auto response = std::make_shared<http::response<http::string_body>>(status, 11);
  response->set(http::field::content_type, std::string(content_type));
  if (any_origin) {
    response->set(http::field::access_control_allow_origin, "*");
    response->set(http::field::cache_control, "no-store");
  }
  response->keep_alive(false);
  response->body() = std::move(body);
  response->prepare_payload();
  http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code, std::size_t) {
    beast::error_code ignored;
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  });
}

void session::on_read_request(beast::error_code ec, std::size_t) {
  if (ec) return report(ec, "read request");
  const auto& request = parser_->get();
  if (!websocket::is_upgrade(request)) {
    if (request.method() == http::verb::get && request.target().starts_with("/health") &&
        (request.target().size() == 7 || request.target()[7] == '?'))
      return answer_health(request);
    // The relay's clock judges how far ahead changes may be stamped: devices read
    // it to learn how far their own is off. Pages of any origin may ask.
    if (request.method() == http::verb::get && request.target() == "/time") {
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
      return respond(http::status::ok, "{\"time\":" + std::to_string(now.count()) + "}\n", "application/json", true);
    }
    return respond(http::status::not_found, "not found\n", "text/plain");
  }
  if (prefix().empty()) {
    // From a trusted proxy: the network it names counts, else the proxy's own.
    std::string forwarded;
    if (const auto header = request.find("X-Forwarded-For"); header != request.end())
      forwarded = address_prefix(last_forwarded_address(std::string_view(header->value().data(), header->value().size())),
                                 state_.config.ipv4_prefix_bits);
    if (forwarded.empty()) {
      beast::error_code ec;
      const auto peer_address = stream_.socket().remote_endpoint(ec);
      if (!ec) forwarded = address_prefix(peer_address.address(), state_.config.ipv4_prefix_bits);
    }
    if (forwarded.empty() || !state_.admit.move(*this, forwarded))
      return respond(http::status::too_many_requests, "too many connections\n", "text/plain");
  }
  if (state_.config.token && !token_equal(request_token(request), *state_.config.token))
    return respond(http::status::unauthorized, "unauthorized\n", "text/plain");
  if (state_.stopping) return respond(http::status::service_unavailable, "stopping\n", "text/plain");
  // Only now does the connection take a place in the global table.
  if (!state_.admit.open(*this)) return respond(http::status::service_unavailable, "too many connections\n", "text/plain");
  usage.prefix = prefix();
  auto [budget, first] = state_.network_budgets.try_emplace(usage.prefix);
  if (first) budget->second.tokens = answer_budget::burst(state_.config.network_answer_bytes_per_second);
  network_budget_ = &budget->second;
  ++network_budget_->users;

  stream_.expires_never();
  ws_.emplace(std::move(stream_));
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = state_.config.handshake_timeout;
  // Half the idle time passes before a ping; a peer that answers nothing for the
  // whole of it is gone. Live devices are never closed for being quiet.
  timeout.idle_timeout = state_.config.ping_interval * 2;
  timeout.keep_alive_pings = true;
  ws_->set_option(timeout);
  ws_->read_message_max(state_.config.limits.max_message_bytes);
  ws_->binary(true);
  // A browser that offered protocols fails the connection unless one is named back.
  const auto protocols = request[http::field::sec_websocket_protocol];
  if (parse_offered_protocols(std::string_view(protocols.data(), protocols.size())).relay) {
    ws_->set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::sec_websocket_protocol, beast::string_view(relay_subprotocol.data(), relay_subprotocol.size())); }));
  }
  ws_->async_accept(request, beast::bind_front_handler(&session::on_accept, shared_from_this()));
}

void session::answer_health(const http::request<http::string_body>& request) {
  // Counts kept as they change: a health check costs no query and never waits.
  // Behind a token they are for those who hold it; anyone else learns only that the relay is up.
  if (state_.config.token && !token_equal(request_token(request), *state_.config.token))
    return respond(http::status::ok, "ok\n", "text/plain");
  respond(http::status::ok,
          "{\"status\":\"ok\",\"connections\":" + std::to_string(state_.sockets) +
              ",\"owners\":" + std::to_string(state_.handler.owner_count()) +
              ",\"subscriptions\":" + std::to_string(state_.registry.subscription_count()) + "}\n",
          "application/json");
}

void session::on_accept(beast::error_code ec) {
  if (ec) return report(ec, "accept");
  ++state_.sockets;
  counted_ = true;
  if (state_.stopping) return close(websocket::close_code::going_away);
  // Live devices may stay quiet for hours, but each asks at least once when it connects.
  request_timer_.expires_after(state_.config.first_request_timeout);
  request_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closing_ || self->usage.sent_request) return;
    self->close(websocket::close_code::policy_error);
  });
  do_read();
}

bool session::take_rate_token() {
  const double rate = state_.config.max_messages_per_second;
  const auto now = std::chrono::steady_clock::now();
  rate_tokens_ = std::min(rate, rate_tokens_ + rate * std::chrono::duration<double>(now - rate_time_).count());
  rate_time_ = now;
  if (rate_tokens_ < 1) return false;
  rate_tokens_ -= 1;
  return true;
}

double session::answer_wait() {
  // Seconds until both budgets hold something again; 0 when both do now.
  // Answers still being built on the storage threads count as a slice each.
  const double slice = static_cast<double>(state_.config.limits.answer_slice());
  double wait = 0;
  const auto check = [&](answer_budget& b, double rate, std::size_t in_flight) {
    b.left(rate);
    const double pending = static_cast<double>(in_flight) * slice;
    if (b.tokens - pending <= 0) wait = std::max(wait, (pending - b.tokens) / rate);
  };
  check(budget_, state_.config.answer_bytes_per_second, ranged_in_flight_);
  if (network_budget_)
    check(*network_budget_, state_.config.network_answer_bytes_per_second, network_budget_->ranged_in_flight);
  return wait;
}

void session::watch_queue() {
  if (!stalled() || closing_) {
    if (slow_timer_running_) slow_timer_.cancel();
    slow_timer_running_ = false;
    return;
  }
  if (slow_timer_running_) return;
  slow_timer_running_ = true;
  slow_timer_.expires_after(state_.config.slow_reader_timeout);
  slow_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || !self->slow_timer_running_) return;
    self->slow_timer_running_ = false;
    if (!self->stalled() || self->closing_) return;
    std::fprintf(stderr, "closing a connection that took none of its %zu queued bytes for %lld ms\n", self->queued_bytes_,
                 static_cast<long long>(self->state_.config.slow_reader_timeout.count()));
    self->abort();
  });
}

void session::do_read() {
  if (closing_) return;
  if (const double wait = answer_wait(); wait > 0) {
    // Answers cost this connection's budget: it asks again once some has come back.
    rate_timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(wait + 0.001)));
    rate_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && !self->closing_) self->do_read();
    });
    return;
  }
  // The device takes its replies first; until then none of its requests is read.
  // A connection whose device is not taking what waits for it gets no further
  // answer built either: past one slice's worth it waits until the queue drains,
  // so readers that never read cost one answer each, not a steady stream.
  if (queued_bytes_ > read_pause_bytes()) {
    read_paused_ = true;
    return;
  }
  // A slow database must not let one connection queue unbounded work.
  if (state_.workers && (slots_.size() >= requests_in_flight_per_connection ||
                         ranged_in_flight_ >= range_requests_in_flight_per_connection(state_.config) ||
                         in_flight_bytes_ >= state_.config.send_queue_bytes)) {
    read_paused_ = true;
    return;
  }
  if (!take_rate_token()) {
    // Over the rate: read on once a message's worth has accrued.
    rate_timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / state_.config.max_messages_per_second)));
    rate_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && !self->closing_) self->do_read();
    });
    return;
  }
  ws_->async_read(buffer_, beast::bind_front_handler(&session::on_read, shared_from_this()));
}

void session::on_read(beast::error_code ec, std::size_t) {
  if (ec) return report(ec, "read");
  if (!ws_->got_binary()) {
    buffer_.consume(buffer_.size());
    return do_read();
  }
  if (state_.workers) return submit();
  state_.ready.push_back(shared_from_this());
  if (!state_.ready_posted) {
    state_.ready_posted = true;
    boost::asio::post(ws_->get_executor(), [&state = state_, loop = ws_->get_executor()] { handle_ready(state, loop); });
  }
}

double session::budget_left(std::chrono::steady_clock::time_point now) {
  const auto share = [&](answer_budget& b, double rate) {
    b.left(rate, now);
    return b.tokens / answer_budget::burst(rate);
  };
  double left = share(budget_, state_.config.answer_bytes_per_second);
  if (network_budget_) left = std::min(left, share(*network_budget_, state_.config.network_answer_bytes_per_second));
  return left;
}

void session::handle_ready(server_state& state, const boost::asio::any_io_executor& loop) {
  // A burst of requests from many connections at once (each building a large
  // answer) must not keep a device that connects meanwhile waiting behind all
  // of them: about a millisecond of them per turn of the loop.
  constexpr auto turn = std::chrono::microseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  auto now = start;
  while (!state.ready.empty() && now - start < turn) {
    // Most budget left first, the earliest among equals: a new device goes
    // ahead of connections that have had their answers.
    std::size_t best = 0;
    double best_left = state.ready[0]->budget_left(now);
    for (std::size_t i = 1; i < state.ready.size(); ++i)
      if (const double left = state.ready[i]->budget_left(now); left > best_left) best = i, best_left = left;
    const auto next = std::move(state.ready[best]);
    state.ready.erase(state.ready.begin() + static_cast<std::ptrdiff_t>(best));
    next->handle_message();
    now = std::chrono::steady_clock::now();
  }
  state.ready_posted = !state.ready.empty();
  if (state.ready_posted) boost::asio::post(loop, [&state, loop] { handle_ready(state, loop); });
}

void session::handle_message() {
  const auto data = buffer_.cdata();
  auto replies = std::make_shared<std::vector<shared_bytes>>();
  try {
    auto ready = state_.handler.prepare(*this, byte_view(static_cast<const std::uint8_t*>(data.data()), data.size()), *replies);
    buffer_.consume(buffer_.size());
    if (!ready.work) return end_request(ready.close, *replies);
    auto w = std::make_shared<request_handler::piecewise_write>();
    w->work = std::move(*ready.work);
    // Decoding and checking a large request took the loop's turn already.
    if (state_.handler.start_pieces(*w, usage.prefix)) return next_piece(std::move(w), std::move(replies));
    end_request(state_.handler.finish(*this, w->work, w->outcome, *replies), *replies);
  } catch (const std::exception& e) {
    // A fault of ours must not take the other connections down.
    std::fprintf(stderr, "internal error handling a message: %s\n", e.what());
    buffer_.consume(buffer_.size());
    return close(websocket::close_code::internal_error);
  }
}

void session::next_piece(std::shared_ptr<request_handler::piecewise_write> w,
                         std::shared_ptr<std::vector<shared_bytes>> replies) {
  boost::asio::post(ws_->get_executor(), [self = shared_from_this(), w = std::move(w), replies = std::move(replies)]() mutable {
    self->write_pieces(std::move(w), std::move(replies));
  });
}

void session::write_pieces(std::shared_ptr<request_handler::piecewise_write> w,
                           std::shared_ptr<std::vector<shared_bytes>> replies) {
  try {
    // Its next request waits unread: answers keep their order.
    if (!state_.handler.write_piece(*w)) return next_piece(std::move(w), std::move(replies));
    // Runs even when the connection has ended: what was stored still reaches the other devices.
    end_request(state_.handler.finish(*this, w->work, w->outcome, *replies), *replies);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "internal error handling a message: %s\n", e.what());
    close(websocket::close_code::internal_error);
  }
}

void session::end_request(std::optional<close_code> verdict, std::vector<shared_bytes>& replies) {
  replying_ = true;
  for (auto& r : replies) send(std::move(r));
  replying_ = false;
  if (verdict) return close(static_cast<websocket::close_code>(static_cast<std::uint16_t>(*verdict)));
  if (!closing_) do_read();
}

// A request's storage step on its owner's thread; the result goes back to the
// event loop, where the session finishes it.
class session::request_job final : public owner_job {
public:
  request_job(std::shared_ptr<session> self, std::shared_ptr<reply_slot> slot, pending_request work, std::size_t size,
              bool ranged, boost::asio::any_io_executor loop)
      : self_(std::move(self)),
        slot_(std::move(slot)),
        work_(std::make_shared<pending_request>(std::move(work))),
        outcome_(std::make_shared<request_outcome>()),
        size_(size),
        ranged_(ranged),
        loop_(std::move(loop)) {}

  std::optional<write_call> before(postgres_storage& store, owner_registry& cache) override {
    try {
      accepted_ = self_->state_.handler.before_write(*work_, store, cache, self_->usage.prefix, *outcome_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "internal error handling a message: %s\n", e.what());
      failed_ = true;
    }
    if (failed_ || !accepted_ || work_->request.changes.empty()) return std::nullopt;
    return write_call{work_->request.owner, &work_->request.changes};
  }

  void after(postgres_storage& store, owner_registry& cache, const write_result* written) override {
    if (!failed_ && accepted_) {
      try {
        self_->state_.handler.after_write(*work_, store, cache, written, *outcome_);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "internal error handling a message: %s\n", e.what());
        failed_ = true;
      }
    }
    boost::asio::post(loop_, [self = self_, slot = slot_, work = work_, outcome = outcome_, failed = failed_, size = size_,
                              ranged = ranged_] { self->complete(*slot, *work, *outcome, failed, size, ranged); });
  }

  std::size_t weight() const override { return size_; }
  access accesses() const override {
    return {work_->request.owner, !work_->request.changes.empty(), !work_->request.ranges.empty()};
  }

private:
  std::shared_ptr<session> self_;
  std::shared_ptr<reply_slot> slot_;
  std::shared_ptr<pending_request> work_;
  std::shared_ptr<request_outcome> outcome_;
  std::size_t size_;
  bool ranged_;
  boost::asio::any_io_executor loop_;
  bool accepted_ = false;
  bool failed_ = false;
};

void session::submit() {
  const auto data = buffer_.cdata();
  const std::size_t size = data.size();
  if (state_.in_flight >= state_.config.max_requests_in_flight ||
      (state_.in_flight_bytes > 0 && state_.in_flight_bytes + size > state_.config.max_request_bytes_in_flight)) {
    held_ = true;
    state_.waiting.push_back(weak_from_this());
    return;
  }
  auto slot = std::make_shared<reply_slot>();
  slots_.push_back(slot);
  request_handler::prepared ready;
  try {
    ready = state_.handler.prepare(*this, byte_view(static_cast<const std::uint8_t*>(data.data()), size), slot->replies);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "internal error handling a message: %s\n", e.what());
    ready = {close_code::internal_error, std::nullopt};
  }
  buffer_.consume(buffer_.size());
  if (!ready.work) {
    slot->done = true;
    slot->close = ready.close;
    flush();
    return do_read();
  }
  ++state_.in_flight;
  state_.in_flight_bytes += size;
  in_flight_bytes_ += size;
  const bool ranged = !ready.work->request.ranges.empty();
  ranged_in_flight_ += ranged;
  if (network_budget_) network_budget_->ranged_in_flight += ranged;
  const owner_id owner = ready.work->request.owner;
  state_.workers->post(owner, std::make_unique<request_job>(shared_from_this(), slot, std::move(*ready.work), size,
                                                            ranged, ws_->get_executor()));
  do_read();
}

void session::complete(reply_slot& slot, const pending_request& work, request_outcome& outcome, bool failed,
                       std::size_t size, bool ranged) {
  --state_.in_flight;
  state_.in_flight_bytes -= size;
  in_flight_bytes_ -= size;
  ranged_in_flight_ -= ranged;
  if (network_budget_) network_budget_->ranged_in_flight -= ranged;
  if (failed) {
    slot.close = close_code::internal_error;
  } else {
    // Runs even when the connection has ended: what was stored still reaches the other devices.
    try {
      slot.close = state_.handler.finish(*this, work, outcome, slot.replies);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "internal error handling a message: %s\n", e.what());
      slot.close = close_code::internal_error;
    }
  }
  slot.done = true;
  flush();
  resume_reading();
  wake_waiting();
}

void session::flush() {
  while (!slots_.empty() && slots_.front()->done) {
    const auto slot = std::move(slots_.front());
    slots_.pop_front();
    replying_ = true;
    for (auto& r : slot->replies) send(std::move(r));
    replying_ = false;
    if (slot->close) close(static_cast<websocket::close_code>(static_cast<std::uint16_t>(*slot->close)));
  }
}

void session::resume_reading() {
  if (!read_paused_ || closing_) return;
  read_paused_ = false;
  do_read();
}

void session::wake_waiting() {
  // Each waiter once: one that still finds no room queues again at the back.
  for (std::size_t n = state_.waiting.size(); n > 0 && state_.in_flight < state_.config.max_requests_in_flight; --n) {
    const auto next = state_.waiting.front().lock();
    state_.waiting.pop_front();
    if (!next || !next->held_) continue;
    next->held_ = false;
    if (next->closing_) continue;
    next->submit();
  }
}

void session::send(shared_bytes message) {
  if (closing_ || !ws_) return;
  if (queued_bytes_ + message->size() > state_.config.max_queue_bytes) {
    std::fprintf(stderr, "closing a connection whose queue passed %zu bytes\n", state_.config.max_queue_bytes);
    // A peer that reads nothing would never take a close frame either.
    return abort();
  }
  queued_bytes_ += message->size();
  if (replying_) {
    budget_.tokens -= static_cast<double>(message->size());
    if (network_budget_) network_budget_->tokens -= static_cast<double>(message->size());
  }
  queue_.push_back(std::move(message));
  if (queue_.size() == 1) do_write();
  watch_queue();
}

void session::do_write() {
  ws_->async_write(boost::asio::buffer(*queue_.front()), beast::bind_front_handler(&session::on_write, shared_from_this()));
}

void session::on_write(beast::error_code ec, std::size_t) {
  if (ec) return report(ec, "write");
  queued_bytes_ -= queue_.front()->size();
  queue_.pop_front();
  if (!queue_.empty() && !closing_) do_write();
  watch_queue();
  if (queued_bytes_ <= read_pause_bytes()) resume_reading();
}

void session::close(websocket::close_code code) {
  if (closing_ || !ws_) return;
  closing_ = true;
  request_timer_.cancel();
  rate_timer_.cancel();
  slow_timer_.cancel();
  ws_->async_close(code, [self = shared_from_this()](beast::error_code) {});
}

void session::shut_down() {
  // During the handshake a close would race the handshake's own write; on_accept closes then.
  if (counted_) close(websocket::close_code::going_away);
  else if (!ws_) abort();
}

void session::abort() {
  closing_ = true;
  rate_timer_.cancel();
  slow_timer_.cancel();
  request_timer_.cancel();
  beast::error_code ignored;
  if (ws_) beast::get_lowest_layer(*ws_).socket().close(ignored);
  else stream_.socket().close(ignored);
}

void session::report(beast::error_code ec, const char* what) {
  state_.registry.remove_peer(*this);
  // Nothing may keep an ended connection's descriptor open.
  request_timer_.cancel();
  rate_timer_.cancel();
  slow_timer_.cancel();
  if (ec == websocket::error::closed || ec == boost::asio::error::operation_aborted || ec == http::error::end_of_stream ||
      ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset || ec == beast::error::timeout)
    return;
  std::fprintf(stderr, "connection %s: %s\n", what, ec.message().c_str());
}

}  // namespace sorbel::relay
