#pragma once
// Makes minisign keys and signatures for tests: the signing half of the
// format the updater verifies.

#include <array>
#include <string>
#include <string_view>

namespace sorbel::testing {

struct signing_key {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};

  static signing_key generate();
  // The public-key file as the host's configuration holds it: base64 of its text.
  std::string public_key_setting() const;
  // The signature file's text for `data` with `trusted_comment`.
  std::string sign(std::string_view data, std::string_view trusted_comment) const;
};

std::string base64(std::string_view bytes);

}  // namespace sorbel::testing
