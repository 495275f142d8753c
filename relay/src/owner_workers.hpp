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
#include <optional>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "owner_registry.hpp"
#include "storage_postgres.hpp"

namespace sorbel::relay {

// Work for one owner's thread, in two steps around a write that the thread
// shares among the jobs it took at once: one transaction for all their changes.
class owner_job {
public:
  virtual ~owner_job() = default;
  // The changes to write, if any; the vector lives as long as the job.
  virtual std::optional<write_call> before(postgres_storage& store, owner_registry& cache) = 0;
  // With the result of this job's write; null when it wrote nothing.
  virtual void after(postgres_storage& store, owner_registry& cache, const write_result* written) = 0;
  // Bytes of changes it writes, to bound one transaction.
  virtual std::size_t weight() const { return 0; }
  // The owner whose changes it writes, and whose stored changes it reads after
  // the write: a write must not reach what an earlier job reads.
  struct access {
    owner_id owner{};
    bool writes = false;
    bool reads = false;
  };
  virtual access accesses() const { return {}; }
};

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
    // Of it, what only owners that hold data may fill.
    std::uint64_t total_reserve = 0;
    // Each owner's quota.
    std::uint64_t quota = 0;
    // A request of more bytes than `piece_bytes` is written alone, in pieces
    // of at most these many changes and bytes, each its own transaction, and
    // the thread serves other owners' requests between the pieces.
    std::size_t piece_changes = 500;
    std::size_t piece_bytes = 128 * 1024;
  };
  static std::variant<std::unique_ptr<owner_workers>, storage_error> start(const settings& s);
  // Runs what was given already, then joins the threads.
  ~owner_workers();
  owner_workers(const owner_workers&) = delete;
  owner_workers& operator=(const owner_workers&) = delete;

  void post(const owner_id& owner, std::unique_ptr<owner_job> job);
  void post(const owner_id& owner, task t);
  // Once on every thread, as for dropping what each caches.
  void post_all(const task& t);
  std::size_t size() const { return workers_.size(); }
  // Runs on the owner's thread before each job that reads or writes it; set before any job.
  using gate = std::function<void(const owner_id&, postgres_storage&)>;
  void set_gate(gate g) { gate_ = std::move(g); }

private:
  struct worker {
    std::unique_ptr<postgres_storage> store;
    std::unique_ptr<owner_registry> cache;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<owner_job>> jobs;
    bool stopping = false;
    std::thread thread;
  };
  owner_workers() = default;
  void run(worker& w);
  using batch = std::vector<std::unique_ptr<owner_job>>;
  // From the queue, under the worker's lock, what one transaction may hold;
  // with `avoid`, only other owners' jobs (that owner's keep their place).
  void take(worker& w, batch& out, const owner_id* avoid);
  void run_batch(worker& w, batch& jobs, bool in_pieces);
  write_result write_in_pieces(worker& w, const write_call& call);
  void push(worker& w, std::unique_ptr<owner_job> job);
  worker& of(const owner_id& owner);

  std::vector<std::unique_ptr<worker>> workers_;
  std::uint64_t quota_ = 0;
  std::size_t piece_changes_ = 500;
  std::size_t piece_bytes_ = 128 * 1024;
  gate gate_;
};

}  // namespace sorbel::relay
