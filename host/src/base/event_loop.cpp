/*
 * A poll-based main loop: an eventfd wakes it for tasks posted from other threads, and each
 * watched descriptor's callback runs when poll reports it. Only the posted queue is locked; the
 * watch map and the exit code are not.
 */
#include "base/event_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace sorbel {

event_loop::event_loop() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

void event_loop::watch(int fd, std::function<void()> on_readable) { watches_[fd] = std::move(on_readable); }

void event_loop::unwatch(int fd) { watches_.erase(fd); }

void event_loop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  // Adding one to the eventfd counter makes it readable, which wakes a poll that waits without a
  // timeout.
  [[maybe_unused]] auto n = write(wake_fd_.get(), &one, sizeof one);
}

void event_loop::quit(int code) {
  if (!exit_code_) exit_code_ = code;
}

void event_loop::run_posted() {
  std::uint64_t count = 0;
  // Reading resets the counter to zero, so the wake descriptor stops reporting readable until the
  // next post.
  [[maybe_unused]] auto n = read(wake_fd_.get(), &count, sizeof count);
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(posted_);
  }
  for (auto& t : tasks) {
    t();
    if (exit_code_) return;
  }
}

int event_loop::run() {
  std::vector<pollfd> fds;
  while (!exit_code_) {
    fds.clear();
    fds.push_back({wake_fd_.get(), POLLIN, 0});
    for (const auto& [fd, _] : watches_) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (const auto& p : fds) {
      if (exit_code_) break;
      if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      if (p.fd == wake_fd_.get()) {
        run_posted();
        continue;
      }
      // The callback may unwatch itself (or others): look it up afresh.
      if (auto it = watches_.find(p.fd); it != watches_.end()) {
        // Runs a copy, so the callback stays alive if it unwatches its own descriptor.
        auto callback = it->second;
        callback();
      }
    }
  }
  // Clears the code so a later run starts again.
  return *std::exchange(exit_code_, std::nullopt);
}

}  // namespace sorbel
