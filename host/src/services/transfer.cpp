#include "services/transfer.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <cstdlib>
#include <mutex>

#include "services/network_address.hpp"

namespace sorbel::services {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct curl_deleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct slist_deleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

struct state {
  CURL* curl;
  const transfer_options& options;
  const transfer_callbacks& callbacks;
  response_head head;
  bool head_done = false;
  bool aborted_by_data = false;
  bool check_sockets = false;
  std::optional<std::string> refused_address;
};

// A proxy named in the environment for this scheme: through it the address
// connected to is the proxy's, and the proxy resolves the rest.
bool environment_proxy_for(std::string_view url) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  const bool https = url.starts_with("https:") || url.starts_with("HTTPS:");
  if (https ? set("https_proxy") || set("HTTPS_PROXY") : set("http_proxy")) return true;
  return set("all_proxy") || set("ALL_PROXY");
}

bool judge_local(const transfer_options& options, const sockaddr* address, socklen_t length) {
  return options.is_local_address ? options.is_local_address(address, length) : is_local_network_address(address, length);
}

// An address written as text ("10.0.0.1", "[::1]"), judged as a socket address would be.
bool address_text_is_local(const transfer_options& options, std::string text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return judge_local(options, reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return judge_local(options, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  return false;
}

// The host of a URL when it is a local address written out, or a localhost name.
std::optional<std::string> local_literal_host(const transfer_options& options, const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> found;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    std::string name(host);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name == "localhost" || name.ends_with(".localhost") || address_text_is_local(options, name)) found = name;
  }
  curl_free(host);
  curl_url_cleanup(parsed);
  return found;
}

// The connected address as curl reports it, judged by the same rule as sockets.
bool primary_ip_is_local(const state& s) {
  char* ip = nullptr;
  if (curl_easy_getinfo(s.curl, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || ip == nullptr) return false;
  return address_text_is_local(s.options, ip);
}

void finish_head(state& s) {
  if (s.head_done) return;
  char* url = nullptr;
  curl_easy_getinfo(s.curl, CURLINFO_EFFECTIVE_URL, &url);
  if (url) s.head.url = url;
  curl_off_t length = -1;
  curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) s.head.content_length = static_cast<std::uint64_t>(length);
  // Through a proxy the connected address is the proxy's: judge the address written instead.
  s.head.local_network = environment_proxy_for(s.head.url) ? local_literal_host(s.options, s.head.url).has_value() : primary_ip_is_local(s);
  s.head_done = true;
  if (s.callbacks.on_head) s.callbacks.on_head(s.head);
}

// Each response of a redirect chain passes through here; the head is final at
// the blank line of a response that is neither informational nor followed.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<state*>(user);
  std::string_view line(data, size * count);
  if (s.head_done) return line.size();  // trailers
  if (line.starts_with("HTTP/")) {
    s.head.headers.clear();
    s.head.status_text.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      auto sp2 = rest.find(' ');
      s.head.status_text = sp2 == std::string_view::npos ? std::string() : std::string(trim(rest.substr(sp2 + 1)));
    }
    return line.size();
  }
  if (trim(line).empty()) {
    long code = 0;
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &code);
    s.head.status = code;
    long redirects = 0;
    curl_easy_getinfo(s.curl, CURLINFO_REDIRECT_COUNT, &redirects);
    bool has_location = std::any_of(s.head.headers.begin(), s.head.headers.end(),
                                    [](const auto& h) { return iequals(h.first, "Location") && !h.second.empty(); });
    bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    bool informational = code >= 100 && code < 200 && code != 101;
    bool followed = redirect && has_location && redirects < s.options.max_redirects;
    if (!informational && !followed) finish_head(s);
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    s.head.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return line.size();
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<state*>(user);
  finish_head(s);
  std::string_view chunk(data, size * count);
  if (s.callbacks.on_data && !s.callbacks.on_data(chunk)) {
    s.aborted_by_data = true;
    return 0;
  }
  return chunk.size();
}

// Every connection of a public-only transfer, redirects included, is checked
// at the address it is about to use: the name is resolved once, by curl, and
// the checked address is the one connected to.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& s = *static_cast<state*>(user);
  if (s.check_sockets && purpose == CURLSOCKTYPE_IPCXN && judge_local(s.options, &address->addr, address->addrlen)) {
    char text[INET6_ADDRSTRLEN] = "the address";
    const void* raw = address->family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr);
    if (address->family == AF_INET || address->family == AF_INET6) inet_ntop(address->family, raw, text, sizeof text);
    s.refused_address = text;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& s = *static_cast<state*>(user);
  return s.callbacks.cancelled && s.callbacks.cancelled() ? 1 : 0;
}

}  // namespace

bool is_http_token(std::string_view text) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || extra.find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

result<void> perform_transfer(const transfer_request& request, const transfer_options& options,
                              const transfer_callbacks& callbacks) {
  global_init();
  std::unique_ptr<CURL, curl_deleter> curl(curl_easy_init());
  if (!curl) return error{error_code::network, "failed to start the request"};
  CURL* c = curl.get();
  state s{c, options, callbacks, {}, false, false, false, std::nullopt};
  char errbuf[CURL_ERROR_SIZE] = {};

  if (request.public_only) {
    if (auto host = local_literal_host(options, request.url)) return local_address_error(*host);
    s.check_sockets = !environment_proxy_for(request.url);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &s);
  }

  const char* protocols = options.https_only ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  // Through an HTTP proxy an https request first gets the proxy's own answer
  // to CONNECT; the head the page sees is the origin's.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // Fewer, larger writes: each one takes the body buffer's lock.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s);

  curl_slist* raw_headers = nullptr;
  bool has_user_agent = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "Content-Length")) continue;  // libcurl sets it from the body
    if (iequals(name, "User-Agent")) has_user_agent = true;
    // "Name:" would remove the header in libcurl; "Name;" sends it empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    raw_headers = curl_slist_append(raw_headers, line.c_str());
  }
  std::unique_ptr<curl_slist, slist_deleter> header_guard(raw_headers);
  if (raw_headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw_headers);
  if (!has_user_agent && !options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());

  const std::string& method = request.method;
  // POST and PUT without a body still send a body, of length 0.
  bool send_body = request.body.has_value() || method == "POST" || method == "PUT";
  static const std::string empty;
  const std::string& body = request.body ? *request.body : empty;
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !send_body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (send_body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    }
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    finish_head(s);
    return success();
  }
  if (callbacks.cancelled && callbacks.cancelled()) return cancelled_error();
  if (s.refused_address) return local_address_error(*s.refused_address);
  if (s.aborted_by_data) return error{error_code::cancelled, "the transfer was stopped"};
  return error{error_code::network, errbuf[0] ? errbuf : curl_easy_strerror(rc)};
}

}  // namespace sorbel::services
