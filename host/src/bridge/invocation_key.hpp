#pragma once
// The per-launch key that every page command must carry. It is never logged
// or stored: the type has no stream output, only the hex text the bridge embeds.

#include <array>
#include <cstdint>
#include <string>

namespace sorbel::bridge {

class invocation_key {
 public:
  static constexpr std::size_t size = 16;

  // 16 bytes from the system random source.
  static invocation_key generate();

  const std::array<std::uint8_t, size>& bytes() const { return bytes_; }
  std::string hex() const;
  bool operator==(const invocation_key&) const = default;

 private:
  std::array<std::uint8_t, size> bytes_{};
};

}  // namespace sorbel::bridge
