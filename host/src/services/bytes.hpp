#pragma once
// Bytes cross the bridge as standard base64 text.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorbel::services {

std::string to_base64(std::span<const unsigned char> bytes);
std::string to_base64(std::string_view bytes);
// Strict standard base64 with padding; nullopt on anything else.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text);

}  // namespace sorbel::services
