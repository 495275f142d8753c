#pragma once
// One owner per file descriptor: closed when its owner goes, moved but never copied.

#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace sorbel {

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes what it holds, then holds `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, resuming after signals and short writes; the
// system's text for the failure otherwise.
result<void> write_all(int fd, std::string_view bytes);

}  // namespace sorbel
