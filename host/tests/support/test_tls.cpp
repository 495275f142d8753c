/*
 * Provides HTTPS and tunnelling for tests using OpenSSL and POSIX sockets. make_test_certificate
 * writes a self-signed P-256 certificate and key, which tls_front loads into its server context.
 * loopback_listener accepts on a kernel-chosen loopback port and runs a caller-given function per
 * connection on its own thread, closing the socket afterwards. tls_front completes the handshake
 * and relays the decrypted bytes to a plain backend. connect_proxy reads one CONNECT head, records
 * its target and relays raw bytes to that port. Both go through relay, which ends when either side
 * closes or stays silent for five seconds.
 */
#include "test_tls.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace sorbel::testing {
namespace {

// Returns -1 on any failure, a failed socket call included, so callers only test for a negative
// value.
int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Treats a zero-byte send as failure as well as an error, and retries only on EINTR.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Moves bytes both ways until either side ends. `ssl`, when given, is the
// first descriptor's TLS session.
void relay(int a, SSL* ssl, int b) {
  char buffer[1 << 14];
  for (;;) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // Bytes TLS has already decrypted do not show on the socket.
    if (!(ssl && SSL_pending(ssl) > 0) && ::poll(fds, 2, 5000) <= 0) return;
    // When poll was skipped, both revents stay zero, so only the TLS side is read this round.
    if ((ssl && SSL_pending(ssl) > 0) || (fds[0].revents & (POLLIN | POLLHUP))) {
      int n = ssl ? SSL_read(ssl, buffer, sizeof buffer) : static_cast<int>(::recv(a, buffer, sizeof buffer, 0));
      if (n <= 0 || !send_all(b, buffer, static_cast<std::size_t>(n))) return;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = ::recv(b, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      // Bytes from the backend are encrypted through SSL_write when TLS is in use, and sent raw
      // otherwise.
      if (ssl ? SSL_write(ssl, buffer, static_cast<int>(n)) <= 0 : !send_all(a, buffer, static_cast<std::size_t>(n))) return;
    }
  }
}

}  // namespace

test_certificate make_test_certificate(const std::string& folder) {
  // The unique_ptr deleters free the key and certificate on every throw below.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a test key");
  // Version numbers are zero-based, so 2 means X.509 v3, which the extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The certificate is valid from 3600 seconds ago to 86400 seconds from now: one hour back and
  // one day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer equals the subject, and the certificate is signed with its own key below, which
  // makes it self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");
  // The file names are fixed, so a second call in the same folder overwrites the first.
  test_certificate out{folder + "/test-cert.pem", folder + "/test-key.pem"};
  std::unique_ptr<FILE, decltype(&std::fclose)> c(std::fopen(out.cert_file.c_str(), "w"), &std::fclose);
  std::unique_ptr<FILE, decltype(&std::fclose)> k(std::fopen(out.key_file.c_str(), "w"), &std::fclose);
  // The private key is written unencrypted (no cipher), so it can be loaded without a passphrase.
  if (!c || !k || !PEM_write_X509(c.get(), cert.get()) ||
      !PEM_write_PrivateKey(k.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    throw std::runtime_error("cannot write the test certificate");
  }
  return out;
}

loopback_listener::loopback_listener(std::function<void(int)> serve) : serve_(std::move(serve)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on the loopback");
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
      connections_.emplace_back([this, fd] {
        serve_(fd);
        ::close(fd);
      });
    }
  });
}

// This holds mutex_ while joining. That cannot deadlock: the acceptor is already joined, and
// connection threads never take this mutex.
loopback_listener::~loopback_listener() {
  stopping_ = true;
  acceptor_ = {};
  std::lock_guard lock(mutex_);
  connections_.clear();  // joins; each ends when its peers do or after 5 s of silence
  ::close(listen_fd_);
}

// context_ is built in the initializer list before listener_, which is declared last. No
// connection can reach serve before the context is ready.
tls_front::tls_front(int backend_port, const test_certificate& certificate)
    : backend_port_(backend_port),
      context_([&] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_file(ctx, certificate.cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, certificate.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
          throw std::runtime_error("cannot load the test certificate");
        }
        return ctx;
      }()),
      listener_([this](int fd) { serve(fd); }) {}

tls_front::~tls_front() { SSL_CTX_free(context_); }

std::string tls_front::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

// If the handshake fails or the backend cannot be reached, this returns early. The unique_ptr
// frees the session, and the listener closes fd.
void tls_front::serve(int fd) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_), &SSL_free);
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) != 1) return;
  int backend = connect_loopback(backend_port_);
  if (backend < 0) return;
  relay(fd, ssl.get(), backend);
  SSL_shutdown(ssl.get());
  ::close(backend);
}

connect_proxy::connect_proxy() : listener_([this](int fd) { serve(fd); }) {}

std::string connect_proxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> connect_proxy::tunnels() const {
  std::lock_guard lock(mutex_);
  return tunnels_;
}

// Reading one byte at a time consumes nothing past the blank line, so bytes the client sends after
// the head are left for the relay.
void connect_proxy::serve(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head.push_back(c);
  // "CONNECT 127.0.0.1:4433 HTTP/1.1"
  if (!head.starts_with("CONNECT ")) {
    const std::string refused = "HTTP/1.1 405 Tunnels Only\r\nContent-Length: 0\r\n\r\n";
    send_all(fd, refused.data(), refused.size());
    return;
  }
  const auto target = head.substr(8, head.find(' ', 8) - 8);
  {
    std::lock_guard lock(mutex_);
    tunnels_.push_back(target);
  }
  // Only the port after the last colon is used; the connection always goes to the loopback,
  // whatever host was named.
  int upstream = connect_loopback(std::stoi(target.substr(target.rfind(':') + 1)));
  if (upstream < 0) return;
  // The proxy's own head, with headers of its own that are not the origin's.
  const std::string established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: test-tunnel\r\n\r\n";
  // The 200 reply is sent only after the upstream connects. If that connect fails, the client gets
  // no reply and its socket is closed.
  if (send_all(fd, established.data(), established.size())) relay(fd, nullptr, upstream);
  ::close(upstream);
}

}  // namespace sorbel::testing
