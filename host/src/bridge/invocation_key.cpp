/*
 * Fills a launch key from the kernel's random source and renders it as lower-case hex text.
 */
#include "bridge/invocation_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace sorbel::bridge {

invocation_key invocation_key::generate() {
  invocation_key key;
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so this loops until all 16 arrive and retries
  // after a signal.
  while (filled < size) {
    const auto n = getrandom(key.bytes_.data() + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system random source failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  return key;
}

std::string invocation_key::hex() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes_) {
    // The high nibble comes first, so the byte 0x3f becomes "3f".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace sorbel::bridge
