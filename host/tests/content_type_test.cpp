/*
 * Checks that content_type picks a MIME type from a path and the file's bytes, using one table of
 * named rows that the type_is test runs one at a time. The rows show the rules: the extension
 * decides in any letter case, and a path with no usable extension gets text/html. Known byte
 * signatures and a leading HTML doctype or html tag override the extension, except that an .svg
 * path stays SVG. Empty content falls back to the extension.
 */
#include "assets/content_type.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace sorbel::assets {
namespace {

// name only labels the generated test, and type is the expected result compared as text.
struct type_case {
  const char* name;
  std::string path;
  std::string content;
  const char* type;
};

// Parameterised tests show the row name, not its bytes.
void PrintTo(const type_case& c, std::ostream* os) { *os << c.name; }

class content_types : public testing::TestWithParam<type_case> {};

TEST_P(content_types, type_is) {
  EXPECT_EQ(content_type(GetParam().path, GetParam().content), GetParam().type);
}

// The explicit lengths keep the embedded zero bytes, which the C-string constructor would stop at,
// so both signatures reach content_type whole.
const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
const std::string wasm("\0asm\1\0\0\0", 8);

// The final lambda makes each row's name its test name, so names must stay unique and use only
// letters, digits and underscores. The htmlish row shows that a leading html prefix counts only as
// a whole tag name; otherwise x.css falls back to text/css.
INSTANTIATE_TEST_SUITE_P(
    rules, content_types,
    testing::Values(
        type_case{"css", "assets/a.css", "body{}", "text/css"},
        type_case{"less", "a.less", "x", "text/css"},
        type_case{"sass", "a.sass", "x", "text/css"},
        type_case{"styl", "a.styl", "x", "text/css"},
        type_case{"csv", "a.csv", "1,2", "text/csv"},
        type_case{"js", "a.js", "let a", "text/javascript"},
        type_case{"mjs", "a.mjs", "let a", "text/javascript"},
        type_case{"json", "a.json", "{}", "application/json"},
        type_case{"jsonld", "a.jsonld", "{}", "application/ld+json"},
        type_case{"mp4_extension", "a.mp4", "x", "video/mp4"},
        type_case{"bin", "a.bin", "x", "application/octet-stream"},
        type_case{"rtf", "a.rtf", "x", "application/rtf"},
        type_case{"txt", "a.txt", "x", "text/plain"},
        type_case{"ico_extension_without_signature", "a.ico", "x", "image/vnd.microsoft.icon"},
        type_case{"extension_is_case_insensitive", "A.CSS", "x", "text/css"},
        type_case{"unknown_extension_is_html", "site.webmanifest", "{\"name\":1}", "text/html"},
        type_case{"no_extension_is_html", "recipes", "x", "text/html"},
        type_case{"dot_in_folder_is_not_an_extension", "v1.2/readme", "x", "text/html"},
        type_case{"leading_dot_name_has_no_extension", ".css", "x", "text/html"},
        type_case{"signature_beats_extension", "a.txt", png, "image/png"},
        type_case{"wasm_signature", "assets/sqlite3.wasm", wasm, "application/wasm"},
        type_case{"svg_path_ignores_html_content", "a.svg", "<html></html>", "image/svg+xml"},
        type_case{"doctype_is_html_on_any_path", "a.js", "<!DOCTYPE html><html>", "text/html"},
        type_case{"html_tag_case_insensitive", "x", "<HTML lang=en>", "text/html"},
        type_case{"leading_whitespace_before_doctype", "x.css", "\n  <!doctype html>", "text/html"},
        type_case{"html_prefix_of_other_tag_is_not_html", "x.css", "<htmlish>", "text/css"},
        type_case{"jpeg_signature", "x", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        type_case{"gif_signature", "x.css", "GIF89a....", "image/gif"},
        type_case{"ico_signature", "favicon.ico", std::string("\0\0\1\0\1\0", 6), "image/vnd.microsoft.icon"},
        type_case{"empty_content_by_extension", "a.js", "", "text/javascript"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorbel::assets
