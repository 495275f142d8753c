/*
 * Runs submitted tasks in first-in, first-out order on a fixed set of jthreads that share one
 * mutex-guarded queue.
 */
#include "services/task_pool.hpp"

namespace sorbel::services {

task_pool::task_pool(std::size_t threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

task_pool::~task_pool() {
  for (auto& w : workers_) w.request_stop();
  ready_.notify_all();
  workers_.clear();  // joins
}

void task_pool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void task_pool::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // Returns true when a task is queued; it returns false only once stop is requested and the
      // queue is empty.
      if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so submit and the other workers are not held up while this task
    // blocks.
    task();
  }
}

}  // namespace sorbel::services
