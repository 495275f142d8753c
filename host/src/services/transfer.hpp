#pragma once
// One blocking HTTP transfer on libcurl, limited to http and https (redirects
// too), with TLS verification on and time-outs for stalled connections.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/socket.h>

#include "base/result.hpp"

namespace sorbel::services {

using header_list = std::vector<std::pair<std::string, std::string>>;

struct transfer_request {
  std::string method = "GET";
  std::string url;
  header_list headers;
  std::optional<std::string> body;
  // Refuse addresses on the user's own machine or network (pictures a page names).
  bool public_only = false;
};

struct transfer_options {
  std::string user_agent;          // sent when the request carries none
  long connect_timeout_s = 30;
  long low_speed_time_s = 60;      // give up after this long below 1 byte/s
  long max_redirects = 10;
  bool https_only = false;         // for the update endpoint and packages
  std::string ca_file;             // trusted roots instead of the system's; tests only
  // Which connected addresses count as the user's own network; tests may widen it.
  bool (*is_local_address)(const sockaddr*, socklen_t) = nullptr;  // default: is_local_network_address
  // Whether a name has a local address, asked before a proxy is; default: the system's resolver.
  bool (*resolves_local)(const std::string& host) = nullptr;
};

// The final response's head, after any redirects.
struct response_head {
  long status = 0;
  std::string status_text;
  std::string url;
  header_list headers;
  std::optional<std::uint64_t> content_length;
  // The response came from an address on the user's own machine or network.
  bool local_network = false;
};

struct transfer_callbacks {
  std::function<void(const response_head&)> on_head;
  // Returns false to abort the transfer.
  std::function<bool(std::string_view chunk)> on_data;
  // Polled while the transfer runs; true aborts it.
  std::function<bool()> cancelled;
};

// What the page is told when a public-only request named a local address.
inline error local_address_error(std::string_view host) {
  return {error_code::forbidden, "refused: " + std::string(host) + " is on the local network"};
}

// What the page is told when it cancelled the request.
inline error cancelled_error() { return {error_code::cancelled, "Request cancelled"}; }

// Runs the transfer to its end. A transfer that `cancelled` ended fails with
// `cancelled_error()`, one that `on_data` stopped with a cancelled code too.
result<void> perform_transfer(const transfer_request& request, const transfer_options& options,
                              const transfer_callbacks& callbacks);

// RFC 9110 token, as methods and header names must be.
bool is_http_token(std::string_view text);
// A header value without CR, LF or NUL.
bool is_header_value(std::string_view text);

}  // namespace sorbel::services
