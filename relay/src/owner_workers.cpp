#include "owner_workers.hpp"

#include <cstdio>
#include <cstring>

namespace sorbel::relay {

std::variant<std::unique_ptr<owner_workers>, storage_error> owner_workers::start(const settings& s) {
  std::unique_ptr<owner_workers> pool(new owner_workers());
  const std::size_t threads = std::max<std::size_t>(1, s.threads);
  for (std::size_t i = 0; i < threads; ++i) {
    auto opened = postgres_storage::open(s.url, s.origin);
    if (auto* e = std::get_if<storage_error>(&opened)) return *e;
    auto w = std::make_unique<worker>();
    w->store = std::move(std::get<std::unique_ptr<postgres_storage>>(opened));
    w->store->set_total_quota(s.total_quota);
    // No subscriber lives here, so the cache's bound alone decides what stays.
    w->cache = std::make_unique<owner_registry>(1, std::max<std::size_t>(1, s.max_loaded_owners / threads));
    pool->workers_.push_back(std::move(w));
  }
  for (auto& w : pool->workers_) w->thread = std::thread([&w = *w] { run(w); });
  return pool;
}

owner_workers::~owner_workers() {
  for (auto& w : workers_) {
    std::lock_guard lock(w->mutex);
    w->stopping = true;
    w->wake.notify_one();
  }
  for (auto& w : workers_)
    if (w->thread.joinable()) w->thread.join();
}

void owner_workers::run(worker& w) {
  while (true) {
    task t;
    {
      std::unique_lock lock(w.mutex);
      w.wake.wait(lock, [&] { return w.stopping || !w.tasks.empty(); });
      if (w.tasks.empty()) return;
      t = std::move(w.tasks.front());
      w.tasks.pop_front();
    }
    try {
      t(*w.store, *w.cache);
    } catch (const std::exception& e) {
      // The task reports its own failures; this one escaped it.
      std::fprintf(stderr, "internal error in a storage thread: %s\n", e.what());
    }
  }
}

owner_workers::worker& owner_workers::of(const owner_id& owner) {
  // Mixed, since ids that differ in a few bytes only must spread too.
  std::uint64_t a = 0, b = 0;
  std::memcpy(&a, owner.data(), 8);
  std::memcpy(&b, owner.data() + 8, 8);
  std::uint64_t h = a ^ (b * 0x9e3779b97f4a7c15ull);
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  h ^= h >> 31;
  return *workers_[h % workers_.size()];
}

void owner_workers::post(const owner_id& owner, task t) {
  worker& w = of(owner);
  std::lock_guard lock(w.mutex);
  w.tasks.push_back(std::move(t));
  w.wake.notify_one();
}

void owner_workers::post_all(const task& t) {
  for (auto& w : workers_) {
    std::lock_guard lock(w->mutex);
    w->tasks.push_back(t);
    w->wake.notify_one();
  }
}

}  // namespace sorbel::relay
