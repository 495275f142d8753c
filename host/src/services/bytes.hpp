#pragma once
// Bytes cross the bridge as standard base64 text, inside JSON text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorbel::services {

std::string to_base64(std::span<const unsigned char> bytes);
std::string to_base64(std::string_view bytes);
// `text` as a JSON string literal, quotes included. Large ASCII texts (base64
// pieces inside reply scripts) take a short loop; anything else the JSON
// library's escaping, with invalid UTF-8 replaced.
std::string json_quote(std::string_view text);
// Strict standard base64 with padding; nullopt on anything else.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text);

}  // namespace sorbel::services
