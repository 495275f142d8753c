/*
 * Converts between bytes and the base64 and JSON text the bridge carries: OpenSSL encodes,
 * libsodium decodes strictly, and the JSON library escapes anything beyond plain ASCII.
 */
#include "services/bytes.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace sorbel::services {

// OpenSSL's encoder: libsodium's constant-time one is several times slower,
// and body chunks are public data.
std::string to_base64(std::span<const unsigned char> bytes) {
  // This is the exact padded size: 5 bytes make two groups of 4, so 8 characters.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  std::size_t written = 0;
  // EVP_EncodeBlock takes an int length; each chunk is a multiple of 3 bytes, so padding can
  // appear only at the very end.
  constexpr std::size_t step = std::numeric_limits<int>::max() / 4 * 3;  // whole groups of 3 bytes
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    auto n = std::min(step, bytes.size() - i);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written), bytes.data() + i, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::string to_base64(std::string_view bytes) {
  return to_base64(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The first non-ASCII or control byte drops the partial fast result and escapes the whole text
    // through the JSON library.
    if (u >= 0x80 || u < 0x20) {
      return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  // Allows 3 bytes per 4 characters, with slack for the last group.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Any text that sodium did not consume makes the whole input invalid.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

}  // namespace sorbel::services
