#pragma once
// One host per data folder: two hosts on one web-view profile would fight over
// it. The first start holds a lock; a later start hands its link over through
// a FIFO beside the lock and exits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorbel::app {

// What a later start asks of the running one.
struct handover {
  std::optional<std::string> link;  // none: just bring the window forward
  bool operator==(const handover&) const = default;
};

std::string encode_handover(const handover& h);
// Splits received bytes into complete messages; incomplete tail stays in `buffer`.
std::vector<handover> decode_handovers(std::string& buffer);

class instance_lock {
 public:
  // Nullopt when another process holds the lock. Throws when the folder or
  // the files cannot be made.
  static std::optional<instance_lock> acquire(const std::filesystem::path& folder);

  instance_lock(instance_lock&& other) noexcept;
  instance_lock& operator=(instance_lock&&) = delete;
  ~instance_lock();

  // Readable when a later start has written; watch it in the loop.
  int handover_fd() const { return fifo_fd_; }
  std::vector<handover> read_handovers();

 private:
  instance_lock(int lock_fd, int fifo_fd) : lock_fd_(lock_fd), fifo_fd_(fifo_fd) {}
  int lock_fd_ = -1;
  int fifo_fd_ = -1;
  std::string buffer_;
};

// Sends `h` to the running instance. Returns an error text on failure.
std::optional<std::string> hand_over(const std::filesystem::path& folder, const handover& h);

}  // namespace sorbel::app
