/*
 * Serves HTTP for tests over raw POSIX sockets. The constructor binds an IPv4 listener on a
 * kernel-chosen port and starts an acceptor thread that polls every 50 ms and starts one jthread
 * per accepted socket. Each connection thread reads one request head and body and records a copy
 * under mutex_, so requests() can return a snapshot. It then hands a connection wrapper to the
 * test's handler and closes the socket. stopping_ is what ends both the acceptor and blocked
 * reads, so the destructor sets it before joining anything.
 */
#include "test_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace sorbel::testing {
namespace {

// ASCII case-insensitive comparison; the cast to unsigned char keeps tolower defined for bytes
// above 127.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Scans in arrival order, so with repeated names the earliest one wins.
const std::string* received_request::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return &v;
  }
  return nullptr;
}

// send may take only part of the buffer, so this loops on the remainder. MSG_NOSIGNAL makes a
// closed peer an error return instead of a SIGPIPE.
bool connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The handler's headers go first, then Content-Length from body.size() and Connection: close,
// since each connection carries one request. For example, 200, "OK" and a 5-byte body give
// "HTTP/1.1 200 OK\r\n" … "Content-Length: 5\r\nConnection: close\r\n\r\n".
bool connection::respond(int status, std::string_view reason, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [n, v] : headers) head += n + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return write(head) && write(body);
}

test_http_server::test_http_server(handler h, std::string address) : handler_(std::move(h)), address_(std::move(address)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("not an IPv4 address");
  // The zeroed sin_port asks the kernel for a free port, which getsockname reads back below.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::jthread([this] {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

// The acceptor is joined first, so no thread can be added after connections_ is moved out. The
// threads are joined outside the lock because each serve takes mutex_ to record its request.
test_http_server::~test_http_server() {
  stopping_ = true;
  acceptor_ = {};
  std::list<std::jthread> connections;
  {
    std::lock_guard lock(mutex_);
    connections = std::move(connections_);
  }
  connections.clear();
  ::close(listen_fd_);
}

std::string test_http_server::url(std::string_view path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

std::vector<received_request> test_http_server::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// read_more polls in 50 ms steps so that a silent client still lets stopping_ end the thread. It
// returns false on error, end of stream or shutdown.
void test_http_server::serve(int fd) {
  std::string data;
  char buffer[1 << 16];
  received_request request;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  auto read_more = [&]() -> bool {
    for (;;) {
      if (stopping_) return false;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, 50);
      if (ready == 0) continue;
      if (ready < 0) return false;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  };
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) {
      ::close(fd);
      return;
    }
  }
  request.head = data.substr(0, head_end);
  auto line_end = request.head.find("\r\n");
  std::string_view line = std::string_view(request.head).substr(0, line_end);
  // The method runs up to the first space and the target lies between the first and last spaces,
  // so "GET /a b HTTP/1.1" gives the target "/a b".
  auto sp1 = line.find(' '), sp2 = line.rfind(' ');
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t pos = line_end == std::string::npos ? request.head.size() : line_end + 2;
  while (pos < request.head.size()) {
    auto next = request.head.find("\r\n", pos);
    if (next == std::string::npos) next = request.head.size();
    std::string_view h = std::string_view(request.head).substr(pos, next - pos);
    auto colon = h.find(':');
    if (colon != std::string_view::npos) {
      auto value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
    }
    pos = next + 2;
  }
  // Without a Content-Length header the body is taken as empty.
  if (auto* length = request.header("Content-Length")) body_length = std::stoul(*length);
  // If the peer closes early this loop stops, and substr keeps whatever arrived, so the body can
  // be shorter than declared.
  while (data.size() < head_end + 4 + body_length) {
    if (!read_more()) break;
  }
  request.body = data.substr(head_end + 4, body_length);
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the handler runs, so requests() already shows it while the
    // handler is still writing.
    seen_.push_back(request);
  }
  connection conn(fd);
  handler_(request, conn);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace sorbel::testing
