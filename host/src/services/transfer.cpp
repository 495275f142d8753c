#include "services/transfer.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <cstdlib>
#include <mutex>

#include "services/network_address.hpp"
#include "services/proxy_route.hpp"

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
  bool check_sockets = false;  // this address is connected to directly
  bool follow = false;         // this response is a redirect the transfer follows
  long hops = 0;               // redirects followed so far
  bool proxied = false;        // this address is asked of a proxy
  bool proxied_local = false;  // through a proxy, to a name that resolves locally
  std::optional<std::string> refused_address;
};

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

struct url_deleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct target {
  std::string scheme, host;  // lower case; the host without brackets or a final dot
  std::string origin;        // scheme, host and port, to tell a move to another server
};

std::optional<target> target_of(const std::string& url) {
  std::unique_ptr<CURLU, url_deleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags = 0) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(parsed.get(), which, &value, flags) == CURLUE_OK && value != nullptr) out = value;
    curl_free(value);
    return out;
  };
  target t{part(CURLUPART_SCHEME), part(CURLUPART_HOST), {}};
  for (auto* text : {&t.scheme, &t.host}) {
    std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return std::tolower(c); });
  }
  if (t.host.size() > 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  while (!t.host.empty() && t.host.back() == '.') t.host.pop_back();
  if (t.scheme.empty() || t.host.empty()) return std::nullopt;
  t.origin = t.scheme + "://" + t.host + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return t;
}

// A host that is a local address written out, or a localhost name.
bool literal_local(const transfer_options& options, const std::string& host) {
  return host == "localhost" || host.ends_with(".localhost") || address_text_is_local(options, host);
}

// Through a proxy the proxy resolves the name: it is resolved here first, and
// a name with any local address is refused before the proxy is asked. A name
// that does not resolve here is left to the proxy, which may see a DNS this
// machine does not.
bool resolves_local(const transfer_options& options, const std::string& host) {
  if (options.resolves_local) return options.resolves_local(host);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  bool local = false;
  for (auto* a = found; a != nullptr && !local; a = a->ai_next) local = judge_local(options, a->ai_addr, a->ai_addrlen);
  freeaddrinfo(found);
  return local;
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
  // Through a proxy the connected address is the proxy's: the target's name was judged instead.
  s.head.local_network = s.proxied ? s.proxied_local : primary_ip_is_local(s);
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
    bool has_location = std::any_of(s.head.headers.begin(), s.head.headers.end(),
                                    [](const auto& h) { return iequals(h.first, "Location") && !h.second.empty(); });
    bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    bool informational = code >= 100 && code < 200 && code != 101;
    s.follow = redirect && has_location;
    if (!informational && !s.follow) finish_head(s);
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
  if (s.follow) return size * count;  // the body of a redirect that is followed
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

namespace {

// How a followed redirect changes the request, as browsers do: a POST after
// 301 or 302, and anything but GET or HEAD after 303, becomes a GET without
// body; credentials are not sent on to another server.
void redirect_request(transfer_request& r, long status, bool other_server) {
  const bool to_get = ((status == 301 || status == 302) && r.method == "POST") ||
                      (status == 303 && r.method != "GET" && r.method != "HEAD");
  if (to_get) {
    r.method = "GET";
    r.body.reset();
    std::erase_if(r.headers, [](const auto& h) { return iequals(h.first, "Content-Type"); });
  }
  if (other_server) {
    std::erase_if(r.headers, [](const auto& h) { return iequals(h.first, "Authorization") || iequals(h.first, "Cookie"); });
  }
}

// Sets the request on the handle; the handle uses the returned list until the next call.
std::unique_ptr<curl_slist, slist_deleter> set_request(CURL* c, const transfer_request& request,
                                                      const transfer_options& options) {
  curl_slist* raw_headers = nullptr;
  bool has_user_agent = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "Content-Length")) continue;  // libcurl sets it from the body
    if (iequals(name, "User-Agent")) has_user_agent = true;
    // "Name:" would remove the header in libcurl; "Name;" sends it empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    raw_headers = curl_slist_append(raw_headers, line.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw_headers);
  curl_easy_setopt(c, CURLOPT_USERAGENT, !has_user_agent && !options.user_agent.empty() ? options.user_agent.c_str() : nullptr);

  const std::string& method = request.method;
  // POST and PUT without a body still send a body, of length 0.
  bool send_body = request.body.has_value() || method == "POST" || method == "PUT";
  static const std::string empty;
  const std::string& body = request.body ? *request.body : empty;
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !send_body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (send_body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    }
  }
  return std::unique_ptr<curl_slist, slist_deleter>(raw_headers);
}

}  // namespace

result<void> perform_transfer(const transfer_request& first, const transfer_options& options,
                              const transfer_callbacks& callbacks) {
  global_init();
  std::unique_ptr<CURL, curl_deleter> curl(curl_easy_init());
  if (!curl) return error{error_code::network, "failed to start the request"};
  CURL* c = curl.get();
  state s{c, options, callbacks, {}, false, false, false, false, 0, false, false, std::nullopt};
  char errbuf[CURL_ERROR_SIZE] = {};

  const char* protocols = options.https_only ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects are followed here, one address at a time, so that each gets
  // its own proxy decision and its own local-address check.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &s);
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
  // The proxy decision below is the only one: curl reads no proxy variable itself.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");

  transfer_request request = first;
  std::unique_ptr<curl_slist, slist_deleter> headers;
  auto here = target_of(request.url);
  for (;;) {
    if (!here) return error{error_code::network, "not an address: " + request.url};
    const auto proxy = proxy_for(here->scheme, here->host);
    const bool local_name = literal_local(options, here->host);
    if (request.public_only && local_name) return local_address_error(here->host);
    s.proxied = proxy.has_value();
    s.check_sockets = request.public_only && !proxy;
    s.proxied_local = proxy && (local_name || resolves_local(options, here->host));
    if (request.public_only && s.proxied_local) return local_address_error(here->host);

    curl_easy_setopt(c, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    headers = set_request(c, request, options);
    s.follow = false;

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      if (callbacks.cancelled && callbacks.cancelled()) return cancelled_error();
      if (s.refused_address) return local_address_error(*s.refused_address);
      if (s.aborted_by_data) return error{error_code::cancelled, "the transfer was stopped"};
      return error{error_code::network, errbuf[0] ? errbuf : curl_easy_strerror(rc)};
    }
    char* next = nullptr;
    if (s.follow) curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    if (!s.follow || next == nullptr) {
      s.follow = false;
      finish_head(s);
      return success();
    }
    if (s.hops >= options.max_redirects) {
      return error{error_code::network, "Maximum (" + std::to_string(options.max_redirects) + ") redirects followed"};
    }
    ++s.hops;
    auto there = target_of(next);
    redirect_request(request, s.head.status, !there || there->origin != here->origin);
    request.url = next;
    here = std::move(there);
  }
}

}  // namespace sorbel::services
