#pragma once
// Verifying minisign signatures (Ed25519 over the BLAKE2b-512 hash of the
// file) for update packages. Both the file signature and the global signature
// over the trusted comment must verify, with the key id of the trusted key.

#include <sodium.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace sorbel::services {

struct minisign_key {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

struct minisign_signature {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// A public-key file, as its text or as the base64 of its text.
result<minisign_key> parse_minisign_key(std::string_view text);
// A signature file, as its text or as the base64 of its text.
result<minisign_signature> parse_minisign_signature(std::string_view text);

// Hashes the file as it streams in; `finish` says whether it was signed.
class minisign_verifier {
 public:
  minisign_verifier(minisign_key key, minisign_signature signature);
  void update(std::span<const unsigned char> bytes);
  void update(std::string_view bytes);
  // The trusted comment when everything verifies.
  result<std::string> finish();

 private:
  minisign_key key_;
  minisign_signature signature_;
  crypto_generichash_state hash_{};
};

}  // namespace sorbel::services
