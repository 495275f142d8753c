/*
 * Parses minisign public-key and signature files and checks a stream against them. The two parsers
 * turn text into fixed-size key and signature records. minisign_verifier takes one of each, is fed
 * the file in any number of update calls, and finish then checks the key id, the file signature
 * over the BLAKE2b digest, and the global signature over the trusted comment, in that order.
 * finish must come after the last update, since it finalizes the hash state.
 */
#include "services/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "services/bytes.hpp"

namespace sorbel::services {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Strips a trailing '\r' so CRLF files parse. A final newline adds no empty last line, because the
// loop stops once the text is empty: "a\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The configured key and the manifest's signature come as base64 of the file.
std::optional<std::string> file_text(std::string_view text) {
  // Text that already begins with the untrusted-comment prefix is used as is; otherwise it must
  // decode as base64 to text with that prefix.
  if (text.starts_with(untrusted_prefix)) return std::string(text);
  auto decoded = from_base64(text);
  if (!decoded) return std::nullopt;
  std::string s(decoded->begin(), decoded->end());
  if (!s.starts_with(untrusted_prefix)) return std::nullopt;
  return s;
}

}  // namespace

result<minisign_key> parse_minisign_key(std::string_view text) {
  auto file = file_text(text);
  if (!file) return error{error_code::invalid_data, "the public key is not a minisign key"};
  auto lines = lines_of(*file);
  if (lines.size() < 2) return error{error_code::invalid_data, "the public key is incomplete"};
  auto bytes = from_base64(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag, the 8-byte key id and the 32-byte public key, as the
  // copies below read them.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return error{error_code::invalid_data, "the public key is not an Ed25519 minisign key"};
  }
  minisign_key key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
  return key;
}

result<minisign_signature> parse_minisign_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return error{error_code::invalid_data, "the signature is not a minisign signature"};
  auto lines = lines_of(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() < 4) return error{error_code::invalid_data, "the signature is incomplete"};
  auto sig = from_base64(lines[1]);
  // The 74 bytes are a 2-byte tag, the 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74) return error{error_code::invalid_data, "the signature line is malformed"};
  // Only the prehashed form: the legacy one would need the whole file in memory.
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D') return error{error_code::invalid_data, "the signature is not a prehashed Ed25519 signature"};
  if (!lines[2].starts_with(trusted_prefix)) return error{error_code::invalid_data, "the trusted comment is missing"};
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return error{error_code::invalid_data, "the global signature is malformed"};
  minisign_signature out;
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  // The prefix ends with its space, so the stored comment starts at its first real character.
  out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

minisign_verifier::minisign_verifier(minisign_key key, minisign_signature signature)
    : key_(key), signature_(std::move(signature)) {
  // Unkeyed BLAKE2b with the 64-byte output, the digest the prehashed signature covers.
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void minisign_verifier::update(std::span<const unsigned char> bytes) {
  crypto_generichash_update(&hash_, bytes.data(), bytes.size());
}

void minisign_verifier::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

result<std::string> minisign_verifier::finish() {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&hash_, digest.data(), digest.size());
  // Compared first, so a package signed with a different key gets its own message.
  if (key_.key_id != signature_.key_id) return error{error_code::unverified, "the package was signed with another key"};
  if (crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(),
                                  key_.public_key.data()) != 0) {
    return error{error_code::unverified, "the package signature does not verify"};
  }
  // The global signature covers the 64-byte file signature followed by the trusted comment bytes,
  // so the comment cannot be changed without the secret key.
  std::vector<unsigned char> global(signature_.signature.begin(), signature_.signature.end());
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(),
                                  key_.public_key.data()) != 0) {
    return error{error_code::unverified, "the trusted comment does not verify"};
  }
  return signature_.trusted_comment;
}

}  // namespace sorbel::services
