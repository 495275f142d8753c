#include "services/transfer.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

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
};

void finish_head(state& s) {
  if (s.head_done) return;
  char* url = nullptr;
  curl_easy_getinfo(s.curl, CURLINFO_EFFECTIVE_URL, &url);
  if (url) s.head.url = url;
  curl_off_t length = -1;
  curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) s.head.content_length = static_cast<std::uint64_t>(length);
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
  state s{c, options, callbacks, {}, false, false};
  char errbuf[CURL_ERROR_SIZE] = {};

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
  if (s.aborted_by_data) return error{error_code::cancelled, "the transfer was stopped"};
  return error{error_code::network, errbuf[0] ? errbuf : curl_easy_strerror(rc)};
}

}  // namespace sorbel::services
