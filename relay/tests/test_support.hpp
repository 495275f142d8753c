// Shared by the relay tests: the vector file, hex, temporary folders, fake peers.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "codec.hpp"
#include "owner_registry.hpp"

namespace sorbel::relay::test {

// Parses the file at SORBEL_VECTORS on the first call only; later calls return the same static
// object.
inline const nlohmann::json& vectors() {
  static const nlohmann::json v = nlohmann::json::parse(std::ifstream(SORBEL_VECTORS));
  return v;
}

inline bytes from_hex(const std::string& hex) {
  bytes out;
  // Reads two digits at a time, so a trailing odd digit is dropped: "0a1" gives {0x0a}.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string to_hex(byte_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : data) {
    // High nibble first, in lowercase: {0xab} gives "ab".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(const std::string& hex) {
  std::array<std::uint8_t, N> out{};
  const auto b = from_hex(hex);
  // Takes the first N decoded bytes, so the hex must hold at least 2N digits.
  std::copy_n(b.begin(), N, out.begin());
  return out;
}

// A folder removed when the test ends.
class temp_folder {
public:
  temp_folder() {
    std::random_device rd;
    // Two random_device draws in the name keep folders of tests running at once apart.
    path_ = std::filesystem::temp_directory_path() / ("sorbel-relay-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~temp_folder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // No copies, so only one object removes the folder.
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

class recording_peer : public peer {
public:
  void send(shared_bytes message) override { received.push_back(*message); }
  std::vector<bytes> received;
};

inline timestamp_bytes make_timestamp(std::uint64_t millis, std::uint16_t counter = 0, std::uint8_t node = 1) {
  return relay::make_timestamp(millis, counter, node_id{0, 0, 0, 0, 0, 0, 0, node});
}

// An EncryptedDbChange as the relay sees it: nonce, length, opaque bytes.
inline bytes framed_change(std::size_t length, std::uint8_t fill = 7) {
  // The nonce is nonce_length bytes of fill, then the varint length, then length bytes of fill.
  bytes out(nonce_length, fill);
  append_varint(out, length);
  out.insert(out.end(), length, fill);
  return out;
}

}  // namespace sorbel::relay::test
