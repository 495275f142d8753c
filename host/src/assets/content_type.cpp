/*
 * Picks a MIME type for a served file. It looks first for a known leading signature in the content
 * and otherwise uses the path's extension, except that .svg paths go by extension alone. Helper
 * functions compare raw prefixes and case-insensitive prefixes, and recognize an HTML document by
 * its opening tag.
 */
#include "assets/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace sorbel::assets {
namespace {

bool starts_with_bytes(std::string_view s, std::string_view prefix, std::size_t offset = 0) {
  // The offset lets a signature sit after a leading field; for example, "RIFF" with "WEBP" at
  // offset 8 needs at least 12 bytes.
  return s.size() >= offset + prefix.size() && s.substr(offset, prefix.size()) == prefix;
}

bool iequals_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

bool is_html_document(std::string_view content) {
  // Leading whitespace, then a fixed three-byte prefix, are skipped before the tag is matched
  // case-insensitively, so "  <!DOCTYPE HTML>" counts as HTML.
  const auto start = content.find_first_not_of(" \t\r\n\f");
  if (start == std::string_view::npos) return false;
  content.remove_prefix(start);
  if (starts_with_bytes(content, "\xEF\xBB\xBF")) content.remove_prefix(3);
  for (std::string_view opening : {"<!doctype html", "<html"}) {
    if (iequals_prefix(content, opening)) {
      // The tag name must end here, so "<htmlx" or "<!doctype htmlfoo" is not HTML.
      const auto next = content.size() > opening.size() ? content[opening.size()] : '>';
      return next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
    }
  }
  return false;
}

}  // namespace

std::string_view type_from_signature(std::string_view c) {
  using namespace std::string_view_literals;
  // Signatures are checked in order and the first match wins; several of them also require a
  // minimum size beyond their prefix.
  if (starts_with_bytes(c, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(c, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_bytes(c, "GIF87a"sv) || starts_with_bytes(c, "GIF89a"sv)) return "image/gif";
  if (starts_with_bytes(c, "RIFF"sv) && starts_with_bytes(c, "WEBP"sv, 8)) return "image/webp";
  if (starts_with_bytes(c, "\x00\x00\x01\x00"sv) && c.size() >= 6) return "image/vnd.microsoft.icon";
  if (starts_with_bytes(c, "BM"sv) && c.size() >= 14) return "image/bmp";
  if (starts_with_bytes(c, "ftypavif"sv, 4)) return "image/avif";
  if (starts_with_bytes(c, "\x00" "asm"sv)) return "application/wasm";
  if (starts_with_bytes(c, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(c, "PK\x03\x04"sv)) return "application/zip";
  if (starts_with_bytes(c, "\x1F\x8B"sv)) return "application/gzip";
  if (starts_with_bytes(c, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(c, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(c, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with_bytes(c, "OTTO"sv)) return "font/otf";
  if (starts_with_bytes(c, "ftypmp4"sv, 4) || starts_with_bytes(c, "ftypisom"sv, 4)) return "video/mp4";
  if (starts_with_bytes(c, "ID3"sv) || starts_with_bytes(c, "\xFF\xFB"sv)) return "audio/mpeg";
  if (starts_with_bytes(c, "OggS"sv)) return "audio/ogg";
  // HTML is judged last, only after no binary signature has matched.
  if (is_html_document(c)) return "text/html";
  return "";
}

std::string_view type_from_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> by_extension{{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  // Only the last path segment is searched, so a dot in a folder name ("v1.2/readme") does not
  // count as an extension.
  const auto slash = path.find_last_of("/\\");
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name that only begins with a dot (".hidden") has no extension.
  if (dot == std::string_view::npos || dot == 0) return "text/html";
  const auto ext = name.substr(dot + 1);
  for (const auto& [e, type] : by_extension) {
    // Equal length plus a case-insensitive prefix match amounts to a whole case-insensitive
    // comparison: "B.JSON" gives application/json, while "a.tar.gz" yields "gz", which is absent,
    // so text/html.
    if (e.size() == ext.size() && iequals_prefix(ext, e)) return type;
  }
  return "text/html";
}

std::string_view content_type(std::string_view requested_path, std::string_view content) {
  // SVG is settled before signatures, so SVG text that begins with an HTML-like tag is still typed
  // image/svg+xml.
  if (type_from_extension(requested_path) == "image/svg+xml") return "image/svg+xml";
  const auto by_signature = type_from_signature(content);
  // Otherwise a matched signature beats the extension: "app.js" whose content is a PNG is served
  // as image/png.
  if (!by_signature.empty() && by_signature != "text/plain") return by_signature;
  return type_from_extension(requested_path);
}

}  // namespace sorbel::assets
