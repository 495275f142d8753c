#pragma once
// Answers every request of the host's own origin from the embedded table.

#include <functional>
#include <string>
#include <string_view>

#include "assets/embedded_table.hpp"
#include "webview/web_view.hpp"

namespace sorbel::assets {

// The request's path as the lookups see it: cut at "?" or "#", origin removed,
// one trailing "/" removed, percent-decoded, one leading "/" removed; "" becomes
// "index.html".
std::string request_path(std::string_view url, std::string_view origin);

// "a\\b//c" -> "/a/b/c": split at "/" and "\", empty parts dropped, "." and ".." kept.
std::string lookup_key(std::string_view path);

// Percent-decodes; invalid escapes stay as they are, bytes that are not UTF-8
// become U+FFFD.
std::string percent_decode(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

using log_fn = std::function<void(std::string_view message)>;

class file_handler {
 public:
  file_handler(const embedded_table& files, std::string origin, log_fn log);

  webview::http_response operator()(std::string_view url) const;
  webview::http_response operator()(const webview::http_request& request) const { return (*this)(request.url); }

 private:
  const embedded_table& files_;
  std::string origin_;
  log_fn log_;
};

}  // namespace sorbel::assets
