#pragma once
// One host per data folder: two hosts on one web-view profile would fight over
// it. The first start holds a lock; a later start hands its link over through
// a FIFO beside the lock and exits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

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
  // Nullopt when another process holds the lock; an error when the folder or
  // the files cannot be made.
  static result<std::optional<instance_lock>> acquire(const std::filesystem::path& folder);

  // Readable when a later start has written; watch it in the loop.
  int handover_fd() const { return fifo_fd_.get(); }
  std::vector<handover> read_handovers();

 private:
  instance_lock(unique_fd lock_fd, unique_fd fifo_fd) : lock_fd_(std::move(lock_fd)), fifo_fd_(std::move(fifo_fd)) {}
  unique_fd lock_fd_;
  unique_fd fifo_fd_;
  std::string buffer_;
};

// Sends `h` to the running instance.
result<void> hand_over(const std::filesystem::path& folder, const handover& h);

}  // namespace sorbel::app
