/*
 * Answers the web view's requests for the embedded interface. A URL is cut to its path under the
 * origin, percent-decoded and repaired to valid UTF-8, then turned into table keys. Four candidate
 * keys are tried, ending with index.html. The first hit is decompressed, typed and returned with a
 * CORS header; a broken entry gives 500 and no hit gives 404.
 */
#include "assets/file_handler.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "assets/content_type.hpp"

namespace sorbel::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string to_valid_utf8(std::string_view in) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = 0;
    // min is the smallest code point that each sequence length may encode; anything below it is an
    // overlong form.
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    // Consume the longest valid prefix of continuation bytes, then judge the whole
    // sequence: one replacement per maximal invalid subpart.
    std::size_t j = 1;
    while (j < len && i + j < in.size() && (static_cast<unsigned char>(in[i + j]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(in[i + j]) & 0x3F);
      ++j;
    }
    // Example: "\xC3\x28" yields one replacement and then "(", because 0x28 is not a continuation
    // byte. "\xC0\x80" is complete but overlong, so its lead and then its stray continuation each
    // yield one replacement.
    if (j == len && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      out.append(in.substr(i, len));
    } else {
      out += replacement;
      if (j == len) j = 1;  // a complete but overlong or surrogate form: skip its lead only
    }
    i += j;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // Only a '%' followed by two hex digits is decoded; "%zz" or a lone '%' is kept as written.
      // A decoded "%2F" becomes a '/' that lookup_key later splits on.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return to_valid_utf8(bytes);
}

std::string request_path(std::string_view url, std::string_view origin) {
  if (const auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  std::string_view path;
  // A URL outside the origin, or one that only shares its prefix (the origin followed by "x"),
  // leaves path empty and so serves index.html.
  if (url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/')) {
    path = url.substr(origin.size());
  }
  // Example: the origin followed by "/docs/a%20b/?q=1" is cut to "/docs/a%20b/", loses its
  // trailing slash, decodes to "/docs/a b" and returns "docs/a b".
  if (path.ends_with('/')) path.remove_suffix(1);
  auto decoded = percent_decode(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string lookup_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // The loop runs one step past the end so the final segment is taken; empty segments vanish, so
  // "img\\a//b.png" becomes "/img/a/b.png".
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    if (end > start) {
      key += '/';
      key.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return key;
}

file_handler::file_handler(const embedded_table& files, std::string origin, log_fn log)
    : files_(files), origin_(std::move(origin)), log_(std::move(log)) {}

webview::http_response file_handler::operator()(std::string_view url) const {
  const auto path = request_path(url, origin_);
  // For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html", so
  // an unknown path gets the main document when the table has one.
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    const auto key = lookup_key(candidate);
    const auto* entry = files_.find(key);
    if (entry == nullptr) continue;

    auto body = brotli_decompress(entry->brotli);
    if (!body) {
      // Answering with the document instead would hide a broken build behind a 200.
      if (log_) log_("embedded file " + key + " does not decompress");
      return {.status = 500, .content_type = "text/plain", .body = {}, .headers = {}};
    }
    // Only .html entries are repaired to valid UTF-8; all other bodies stay byte-for-byte as
    // decompressed.
    if (ends_with(key, ".html")) body = to_valid_utf8(*body);

    webview::http_response response;
    response.status = 200;
    // The type comes from the request path, not the matched key, so a fallback for "photo.png" is
    // typed by the index.html content's signature before the requested extension is considered.
    response.content_type = std::string(content_type(path, *body));
    response.body = std::move(*body);
    response.headers.emplace_back("Access-Control-Allow-Origin", origin_);
    return response;
  }
  if (log_) log_("no embedded file answers " + path);
  return {.status = 404, .content_type = "text/plain", .body = {}, .headers = {}};
}

}  // namespace sorbel::assets
