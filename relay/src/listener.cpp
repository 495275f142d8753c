/*
 * Runs the accept loop: run starts one async_accept at a time, and on_accept either passes the
 * socket to a new session through the admission gate or, on failure, schedules the next accept on
 * the backoff timer. A descriptor on /dev/null is opened at construction so that, when the process
 * runs out of descriptors, shed_one can free it, take one queued connection, close that, and
 * reopen the reserve. The handlers hold shared_from_this, so the listener must already be owned by
 * a shared_ptr when run is called. stop cancels both the timer and the pending accept, which ends
 * the loop.
 */
#include "listener.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/bind_handler.hpp>

#include <algorithm>
#include <cstdio>

#include "session.hpp"

namespace sorbel::relay {

// Starting from 0 after a success the delays are 100, 200, 400, 800, 1600 and 3200 ms, then 6400
// is capped to 5000 ms from there on; anything below 100 ms restarts at 100.
std::chrono::milliseconds next_accept_backoff(std::chrono::milliseconds previous) {
  using namespace std::chrono_literals;
  if (previous < 100ms) return 100ms;
  return std::min<std::chrono::milliseconds>(previous * 2, 5000ms);
}

listener::listener(boost::asio::io_context& ioc, server_state& state)
    : ioc_(ioc), acceptor_(ioc), state_(state), backoff_timer_(ioc) {
  open_reserve();
}

listener::~listener() {
  if (reserve_fd_ >= 0) ::close(reserve_fd_);
}

void listener::open_reserve() {
  // Does nothing while the reserve is held; if open fails the reserve stays -1, and shed_one then
  // returns without doing anything.
  if (reserve_fd_ < 0) reserve_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Each step runs only when the one before succeeded, and the first error's message is returned;
// reuse_address lets a restarted relay bind a port whose old connections still linger.
std::optional<std::string> listener::listen(const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::system::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

// After listening on port 0 this gives the port the system chose; it throws when the acceptor is
// not open.
unsigned short listener::port() const { return acceptor_.local_endpoint().port(); }

void listener::run() { do_accept(); }

void listener::stop() {
  boost::system::error_code ignored;
  backoff_timer_.cancel();
  acceptor_.close(ignored);
}

void listener::do_accept() {
  acceptor_.async_accept(boost::beast::bind_front_handler(&listener::on_accept, shared_from_this()));
}

void listener::shed_one() {
  if (reserve_fd_ < 0) return;
  ::close(reserve_fd_);
  reserve_fd_ = -1;
  // Closing the reserve first frees one descriptor for accept4 to take; the flags apply to the
  // accepted descriptor, which is closed at once.
  const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) ::close(fd);
  open_reserve();
}

void listener::on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
  // operation_aborted comes from stop closing the acceptor; returning without a new accept ends
  // the loop.
  if (ec == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
  // A client that gave up before its connection was taken: nothing of ours failed.
  if (ec == boost::asio::error::connection_aborted) return do_accept();
  if (ec) {
    // Out of descriptors the waiting connection stays queued and every accept
    // fails at once: take it with the reserve so it is at least closed, then wait.
    if (ec == boost::asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system) shed_one();
    backoff_ = next_accept_backoff(backoff_);
    std::fprintf(stderr, "accept: %s; trying again in %lld ms\n", ec.message().c_str(),
                 static_cast<long long>(backoff_.count()));
    backoff_timer_.expires_after(backoff_);
    backoff_timer_.async_wait([self = shared_from_this()](boost::system::error_code wait) {
      // A cancelled wait or a closed acceptor ends the loop here as well.
      if (!wait && self->acceptor_.is_open()) self->do_accept();
    });
    return;
  }
  // A success resets the delay, so the next failure waits 100 ms again.
  backoff_ = std::chrono::milliseconds(0);
  boost::system::error_code remote_error;
  const auto remote = socket.remote_endpoint(remote_error);
  // The peer may already be gone; without its address it cannot be counted against its network, so
  // the socket is dropped and accepting goes on.
  if (remote_error) {
    boost::system::error_code ignored;
    socket.close(ignored);
    return do_accept();
  }
  // Behind a trusted proxy every connection comes from it; the session counts
  // the network the proxy names instead, once it has read the request.
  const auto& proxies = state_.config.trusted_proxies;
  const bool proxied = state_.config.trust_forwarded_for ||
                       std::find(proxies.begin(), proxies.end(), remote.address()) != proxies.end();
  // Addresses are grouped by ipv4_prefix_bits; a proxied connection passes an empty prefix.
  const std::string prefix = proxied ? std::string() : address_prefix(remote.address(), state_.config.ipv4_prefix_bits);
  auto s = std::make_shared<session>(std::move(socket), state_);
  // A refused session is never run; accepting continues either way.
  if (state_.admit.enter(*s, prefix)) s->run();
  do_accept();
}

}  // namespace sorbel::relay
