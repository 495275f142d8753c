/*
 * Tests file_handler, which answers a request URL from an embedded table, and percent_decode,
 * which the handler applies to paths. One table sets how a URL under the origin is cut, decoded
 * and split, when a lookup falls back to index.html, and how the content type is chosen from file
 * signature or extension; each such answer is a 200 with one CORS header and no log line. Separate
 * tests cover replacement of invalid UTF-8 in HTML, an empty table answering 404, corrupt
 * compressed entries answering 500, and the decoding rules alone.
 */
#include "assets/file_handler.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace sorbel::assets {
namespace {

constexpr std::string_view origin = "http://sorbel.localhost";

struct path_case {
  const char* name;
  std::string url;
  const char* served;  // fixture file whose bytes come back
  const char* type;
};

// Parameterised tests show the row name, not its bytes.
void PrintTo(const path_case& c, std::ostream* os) { *os << c.name; }

class file_handler_paths : public testing::TestWithParam<path_case> {};

TEST_P(file_handler_paths, serves_the_expected_file_and_type) {
  const auto& c = GetParam();
  std::vector<std::string> logged;
  // Every log message is captured so a test can assert how many lines an outcome produced.
  const file_handler handler(embedded_fixture_files(), std::string(origin),
                             [&](std::string_view m) { logged.emplace_back(m); });
  const auto response = handler(c.url);
  EXPECT_EQ(response.status, 200);
  // The expected body is read from the fixture folder on disk, so the decompressed entry is
  // compared with its true source.
  EXPECT_EQ(response.body, test::read_file(std::string(SORBEL_FIXTURE_WEB) + "/" + c.served));
  EXPECT_EQ(response.content_type, c.type);
  ASSERT_EQ(response.headers.size(), 1u);
  // The only header names the host origin itself as the allowed one.
  EXPECT_EQ(response.headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(response.headers[0].second, origin);
  EXPECT_TRUE(logged.empty());
}

// A std::string copy of the origin, so rows can build URLs with +, which string_view does not
// offer.
const std::string o(origin);

// Query and fragment are cut at whichever of ? or # comes first; one trailing slash is dropped, so
// /about// still misses about.html. The path is percent-decoded before being split at / and \,
// empty components vanish, and . or .. is looked up literally and misses. An unmatched path tries
// name.html and name/index.html, then serves index.html as text/html whatever its extension.
// Another host, or the origin followed by more host text, also gets the document. Types come from
// a signature first, as for legacy.htm, otherwise from the extension.
INSTANTIATE_TEST_SUITE_P(
    rules, file_handler_paths,
    testing::Values(
        path_case{"root_serves_the_document", o + "/", "index.html", "text/html"},
        path_case{"origin_without_slash_serves_the_document", o, "index.html", "text/html"},
        path_case{"query_and_fragment_are_ignored", o + "/index.html?x=1#top", "index.html", "text/html"},
        path_case{"fragment_before_query_cuts_at_the_first", o + "/assets/app.js#a?b", "assets/app.js", "text/javascript"},
        path_case{"one_trailing_slash_is_dropped", o + "/assets/style.css/", "assets/style.css", "text/css"},
        path_case{"route_serves_the_document_as_html", o + "/recipes", "index.html", "text/html"},
        path_case{"nested_route_serves_the_document", o + "/settings/sync", "index.html", "text/html"},
        path_case{"html_suffix_fallback", o + "/about", "about.html", "text/html"},
        path_case{"folder_index_fallback", o + "/guide/", "guide/index.html", "text/html"},
        path_case{"missing_script_is_the_document_typed_by_content", o + "/assets/gone-123.js", "index.html",
                  "text/html"},
        path_case{"encoded_slash_is_decoded_before_lookup", o + "/assets%2Fstyle.css", "assets/style.css", "text/css"},
        path_case{"backslash_separates_components", o + "/assets\\style.css", "assets/style.css", "text/css"},
        path_case{"encoded_backslash_separates_components", o + "/assets%5Capp.js", "assets/app.js",
                  "text/javascript"},
        path_case{"empty_components_are_dropped", o + "//assets//app.js", "assets/app.js", "text/javascript"},
        path_case{"dot_dot_matches_nothing_and_falls_back", o + "/assets/../about.html", "index.html", "text/html"},
        path_case{"dot_component_is_kept_and_falls_back", o + "/./about.html", "index.html", "text/html"},
        path_case{"invalid_escape_stays_literal", o + "/assets/app.js%zz", "index.html", "text/html"},
        path_case{"encoded_nul_matches_nothing", o + "/assets/app.js%00", "index.html", "text/html"},
        path_case{"invalid_utf8_becomes_replacement_and_misses", o + "/assets/app%FF.js", "index.html", "text/html"},
        path_case{"two_trailing_slashes_lose_only_one", o + "/about//", "index.html", "text/html"},
        path_case{"other_origin_serves_the_document", "http://example.com/assets/app.js", "index.html", "text/html"},
        path_case{"longer_host_is_not_our_origin", o + ".evil/assets/app.js", "index.html", "text/html"},
        path_case{"manifest_is_typed_html", o + "/site.webmanifest", "site.webmanifest", "text/html"},
        path_case{"ico_by_signature", o + "/favicon.ico", "favicon.ico", "image/vnd.microsoft.icon"},
        path_case{"wasm_by_signature", o + "/assets/sqlite.wasm", "assets/sqlite.wasm", "application/wasm"},
        path_case{"svg_by_extension", o + "/favicon.svg", "favicon.svg", "image/svg+xml"},
        path_case{"png_by_signature", o + "/icon.png", "icon.png", "image/png"},
        path_case{"jpeg_by_signature", o + "/photo.jpg", "photo.jpg", "image/jpeg"},
        path_case{"text_without_signature_by_extension", o + "/notes.txt", "notes.txt", "text/plain"},
        path_case{"csv_by_extension", o + "/table.csv", "table.csv", "text/csv"},
        path_case{"html_tag_signature_beats_unknown_extension", o + "/legacy.htm", "legacy.htm", "text/html"},
        path_case{"module_script_by_extension", o + "/assets/worker.mjs", "assets/worker.mjs", "text/javascript"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(file_handler, html_files_are_served_as_valid_utf8) {
  const file_handler handler(embedded_fixture_files(), std::string(origin), {});
  // latin.html holds bytes that are not valid UTF-8.
  const auto response = handler(std::string(origin) + "/assets/latin.html");
  EXPECT_EQ(response.status, 200);
  // Valid bytes pass through while the fixture's invalid ones come back as two replacement
  // characters.
  EXPECT_EQ(response.body, "caf\xC3\xA9 bad:\xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST(file_handler, nothing_to_serve_fails_and_logs) {
  // A zero-length array gives the table an empty file list, so even the index.html fallback has
  // nothing to serve.
  const std::array<embedded_file, 0> none{};
  const embedded_table empty{none, {}, {}};
  std::vector<std::string> logged;
  const file_handler handler(empty, std::string(origin), [&](std::string_view m) { logged.emplace_back(m); });
  EXPECT_EQ(handler(std::string(origin) + "/x").status, 404);
  // Unlike a successful request, the 404 writes one log line.
  EXPECT_EQ(logged.size(), 1u);
}

// A broken entry must not pass for the document with a 200.
class corrupt_entries : public testing::TestWithParam<std::pair<const char*, std::vector<std::uint8_t>>> {};

TEST_P(corrupt_entries, answer_500_and_log) {
  const auto& index = *embedded_fixture_files().find("/index.html");
  const auto& bad = GetParam().second;
  // The broken script sits beside a real index.html, so if the error fell back to the document the
  // answer would be 200 instead of 500.
  const std::array<embedded_file, 2> files{{{"/assets/broken.js", bad}, index}};
  const embedded_table table{files, {}, {}};
  std::vector<std::string> logged;
  const file_handler handler(table, std::string(origin), [&](std::string_view m) { logged.emplace_back(m); });
  const auto response = handler(std::string(origin) + "/assets/broken.js");
  EXPECT_EQ(response.status, 500);
  EXPECT_TRUE(response.body.empty());
  ASSERT_EQ(logged.size(), 1u);
  // The log line must name the path so the broken entry can be found.
  EXPECT_NE(logged[0].find("/assets/broken.js"), std::string::npos);
  // The failure leaves the handler usable for other paths.
  EXPECT_EQ(handler(std::string(origin) + "/").status, 200);
}

// Copies the first keep bytes of data and appends tail; keep must not exceed data.size(). For a
// 100-byte stream, keep 50 with an empty tail truncates it, and keep 100 with junk appends four
// extra bytes.
std::vector<std::uint8_t> with_tail(std::span<const std::uint8_t> data, std::size_t keep, std::string_view tail) {
  std::vector<std::uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Three ways a brotli entry can fail: bytes that form no valid stream, a stream cut in half, and a
// complete stream followed by junk.
INSTANTIATE_TEST_SUITE_P(
    kinds, corrupt_entries,
    testing::Values(
        std::pair{"garbage", std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff, 0x00, 0x13}},
        std::pair{"truncated", with_tail(embedded_fixture_files().find("/index.html")->brotli,
                                         embedded_fixture_files().find("/index.html")->brotli.size() / 2, "")},
        std::pair{"trailing_bytes", with_tail(embedded_fixture_files().find("/index.html")->brotli,
                                              embedded_fixture_files().find("/index.html")->brotli.size(), "junk")}),
    [](const auto& info) { return std::string(info.param.first); });

struct decode_case {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const decode_case& c, std::ostream* os) { *os << c.name; }

class percent_decoding : public testing::TestWithParam<decode_case> {};

TEST_P(percent_decoding, decodes_to) { EXPECT_EQ(percent_decode(GetParam().in), GetParam().out); }

// Both hex cases decode and + stays literal; a % not followed by two hex digits is kept as
// written. Decoded bytes that are not valid UTF-8 become replacement characters: a lone
// continuation byte or a truncated sequence gives one, an overlong pair two and an encoded
// surrogate three. An encoded NUL decodes to a real zero byte.
INSTANTIATE_TEST_SUITE_P(
    rules, percent_decoding,
    testing::Values(decode_case{"plain", "a/b.js", "a/b.js"}, decode_case{"upper_and_lower_hex", "%2f%2F", "//"},
                    decode_case{"utf8_sequence", "caf%C3%A9", "caf\xC3\xA9"},
                    decode_case{"lone_continuation_byte", "%80x", "\xEF\xBF\xBDx"},
                    decode_case{"truncated_sequence", "%E2%82", "\xEF\xBF\xBD"},
                    decode_case{"overlong_form", "%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    decode_case{"encoded_surrogate", "%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                    decode_case{"bad_hex_stays", "%zz%4", "%zz%4"}, decode_case{"percent_at_end", "a%", "a%"},
                    decode_case{"nul_byte", "%00", std::string(1, '\0')},
                    decode_case{"plus_is_not_space", "a+b", "a+b"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorbel::assets
