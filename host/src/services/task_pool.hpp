#pragma once
// The host's pool of worker threads for commands that block (file reads,
// dialogs, update checks and downloads). Destruction waits for running tasks;
// queued tasks that never started are dropped. Tasks refer to the services
// that submitted them, so the pool is stopped before those services go.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorbel::services {

class task_pool {
 public:
  explicit task_pool(std::size_t threads);
  ~task_pool();
  task_pool(const task_pool&) = delete;
  task_pool& operator=(const task_pool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> workers_;
};

}  // namespace sorbel::services
