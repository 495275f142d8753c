// Storage work off the event loop: a few threads, each with a PostgreSQL
// connection of its own and the cache (write key, timestamp index) of the
// owners that hash to it. Every task of one owner runs on that owner's thread
// in the order given, so its requests stay in order and its index is touched
// by one thread only; owners on different threads wait for the database at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "owner_registry.hpp"
#include "storage_postgres.hpp"

namespace sorbel::relay {

class owner_workers {
public:
  // Runs on the owner's thread with that thread's storage and owner cache.
  using task = std::function<void(postgres_storage&, owner_registry&)>;

  struct settings {
    std::string url;
    std::string origin;
    std::size_t threads = 4;
    // Owners kept in memory by all threads together.
    std::size_t max_loaded_owners = 4096;
    // The relay's total quota, held in the write transactions; 0 for none.
    std::uint64_t total_quota = 0;
  };
  static std::variant<std::unique_ptr<owner_workers>, storage_error> start(const settings& s);
  // Runs what was given already, then joins the threads.
  ~owner_workers();
  owner_workers(const owner_workers&) = delete;
  owner_workers& operator=(const owner_workers&) = delete;

  void post(const owner_id& owner, task t);
  // Once on every thread, as for dropping what each caches.
  void post_all(const task& t);
  std::size_t size() const { return workers_.size(); }

private:
  struct worker {
    std::unique_ptr<postgres_storage> store;
    std::unique_ptr<owner_registry> cache;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<task> tasks;
    bool stopping = false;
    std::thread thread;
  };
  owner_workers() = default;
  static void run(worker& w);
  worker& of(const owner_id& owner);

  std::vector<std::unique_ptr<worker>> workers_;
};

}  // namespace sorbel::relay
