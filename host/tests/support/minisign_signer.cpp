/*
 * Produces minisign-format public-key settings and signature files from a libsodium Ed25519 key
 * pair, so tests can hand the updater material made the way minisign makes it. generate must come
 * first: it starts libsodium and fills the id, public key and secret key that both other methods
 * read.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>

#include "services/bytes.hpp"

namespace sorbel::testing {

std::string base64(std::string_view bytes) { return services::to_base64(bytes); }

// sodium_init returns 1 when libsodium is already started, so only a negative result counts as
// failure. The key id is random bytes, not derived from the key.
signing_key signing_key::generate() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  signing_key k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  randombytes_buf(k.key_id.data(), k.key_id.size());
  return k;
}

std::string signing_key::public_key_setting() const {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
  // minisign names the key by its id in upper-case hex, last byte first.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string id;
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) id += {digits[*it >> 4], digits[*it & 15]};
  std::string file = "untrusted comment: minisign public key " + id + "\n" + base64(raw) + "\n";
  return base64(file);
}

// The line signature covers a BLAKE2b digest of data, as the "ED" prehashed form requires. The
// global signature covers that signature followed by the trusted comment, which binds the comment
// to this one signature.
std::string signing_key::sign(std::string_view data, std::string_view trusted_comment) const {
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, digest, sizeof digest, secret_key.data());
  std::string line = "ED";
  line.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  line.append(reinterpret_cast<const char*>(sig), sizeof sig);
  std::string global_input(reinterpret_cast<const char*>(sig), sizeof sig);
  global_input.append(trusted_comment);
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()), global_input.size(),
                       secret_key.data());
  return "untrusted comment: signature from a test key\n" + base64(line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + base64(std::string_view(reinterpret_cast<const char*>(global), 64)) + "\n";
}

}  // namespace sorbel::testing
