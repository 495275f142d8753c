#pragma once
// Addresses on the user's own machine or network: loopback, link-local,
// private and shared ranges, and the unspecified address (which reaches the
// machine itself). A page the user imports must not make the host send
// requests there on its behalf.

#include <sys/socket.h>

namespace sorbel::services {

bool is_local_network_address(const sockaddr* address, socklen_t length);

}  // namespace sorbel::services
