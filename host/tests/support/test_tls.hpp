#pragma once
// HTTPS for tests: a self-signed certificate made per run, TLS in front of a
// plain test_http_server, and a proxy that only tunnels (CONNECT), as
// corporate proxies in front of https sites do.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace sorbel::testing {

// PEM files of a certificate for 127.0.0.1 and localhost and of its key.
struct test_certificate {
  std::string cert_file;
  std::string key_file;
};
test_certificate make_test_certificate(const std::string& folder);

// Accepts on 127.0.0.1 and hands each connection to `serve` on a thread of its own.
class loopback_listener {
 public:
  explicit loopback_listener(std::function<void(int fd)> serve);
  ~loopback_listener();
  loopback_listener(const loopback_listener&) = delete;
  loopback_listener& operator=(const loopback_listener&) = delete;
  int port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::list<std::jthread> connections_;
  std::jthread acceptor_;
};

// Ends TLS and passes the plain bytes on to a server on `backend_port`.
class tls_front {
 public:
  tls_front(int backend_port, const test_certificate& certificate);
  ~tls_front();
  int port() const { return listener_.port(); }
  std::string url(std::string_view path) const;

 private:
  void serve(int fd);
  int backend_port_;
  ::ssl_ctx_st* context_ = nullptr;
  loopback_listener listener_;
};

class connect_proxy {
 public:
  connect_proxy();
  int port() const { return listener_.port(); }
  std::string url() const;
  // The targets of the tunnels asked for, e.g. "127.0.0.1:4433".
  std::vector<std::string> tunnels() const;

 private:
  void serve(int fd);
  mutable std::mutex mutex_;
  std::vector<std::string> tunnels_;
  loopback_listener listener_;
};

}  // namespace sorbel::testing
