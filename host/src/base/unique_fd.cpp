/*
 * Closes descriptors for their single owner and writes buffers completely.
 */
#include "base/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorbel {

void unique_fd::reset(int fd) {
  // Resetting to the descriptor already held does not close it, so reset(get()) keeps it open.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error{error_code::io, std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

}  // namespace sorbel
