#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one thread
// per connection, one request per connection, handlers write raw bytes.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sorbel::testing {

struct received_request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string head;  // request line and headers as received

  // The first header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

class connection {
 public:
  explicit connection(int fd) : fd_(fd) {}
  // False once the peer has gone.
  bool write(std::string_view bytes);
  // A complete response with Content-Length.
  bool respond(int status, std::string_view reason, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {});

 private:
  int fd_;
};

class test_http_server {
 public:
  using handler = std::function<void(const received_request&, connection&)>;

  // Listens on a loopback address of the caller's choice (127.0.0.1 unless given).
  explicit test_http_server(handler h, std::string address = "127.0.0.1");
  ~test_http_server();
  test_http_server(const test_http_server&) = delete;
  test_http_server& operator=(const test_http_server&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;

  // Requests seen so far, in arrival order.
  std::vector<received_request> requests() const;

 private:
  void serve(int fd);

  handler handler_;
  std::string address_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::vector<received_request> seen_;
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

}  // namespace sorbel::testing
