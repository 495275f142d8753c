#pragma once
// The host's main-thread loop: waits on file descriptors and runs tasks that
// other threads post. Everything the page sees is driven from here.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/unique_fd.hpp"

namespace sorbel {

class event_loop {
 public:
  event_loop();
  event_loop(const event_loop&) = delete;
  event_loop& operator=(const event_loop&) = delete;

  // `on_readable` runs on the loop thread whenever `fd` is readable or hung up.
  void watch(int fd, std::function<void()> on_readable);
  void unwatch(int fd);

  // Thread-safe: `task` runs on the loop thread soon.
  void post(std::function<void()> task);

  // Ends `run` with `code` after the current callback.
  void quit(int code);

  // Runs until `quit`; may run again afterwards.
  int run();

 private:
  void run_posted();

  unique_fd wake_fd_;
  std::map<int, std::function<void()>> watches_;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
  std::optional<int> exit_code_;
};

}  // namespace sorbel
