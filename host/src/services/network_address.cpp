#include "services/network_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>

namespace sorbel::services {
namespace {

struct v4_range {
  std::uint32_t base;
  int bits;
};

constexpr std::uint32_t v4(int a, int b, int c, int d) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(c) << 8 |
         static_cast<std::uint32_t>(d);
}

constexpr std::array<v4_range, 7> local_v4{{
    {v4(0, 0, 0, 0), 8},       // "this network": 0.0.0.0 connects to the machine itself
    {v4(10, 0, 0, 0), 8},      // private
    {v4(100, 64, 0, 0), 10},   // shared address space (carrier NAT, often a home gateway)
    {v4(127, 0, 0, 0), 8},     // loopback
    {v4(169, 254, 0, 0), 16},  // link-local, cloud metadata services among them
    {v4(172, 16, 0, 0), 12},   // private
    {v4(192, 168, 0, 0), 16},  // private
}};

bool local_v4_address(std::uint32_t address) {
  for (const auto& range : local_v4) {
    const std::uint32_t mask = range.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - range.bits);
    if ((address & mask) == range.base) return true;
  }
  return false;
}

bool local_v6_address(const in6_addr& address) {
  const auto* b = address.s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&address)) return local_v4_address(v4(b[12], b[13], b[14], b[15]));
  if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // link-local fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;  // old site-local fec0::/10
  if ((b[0] & 0xfe) == 0xfc) return true;                  // unique local fc00::/7
  return false;
}

}  // namespace

bool is_local_network_address(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    return local_v4_address(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    return local_v6_address(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  // Anything that is not an internet address (a local socket) is the machine itself.
  return true;
}

}  // namespace sorbel::services
