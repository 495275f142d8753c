#include "owner_workers.hpp"

#include <cstdio>
#include <cstring>
#include <set>

namespace sorbel::relay {

std::variant<std::unique_ptr<owner_workers>, storage_error> owner_workers::start(const settings& s) {
  std::unique_ptr<owner_workers> pool(new owner_workers());
  pool->quota_ = s.quota;
  pool->piece_changes_ = std::max<std::size_t>(1, s.piece_changes);
  pool->piece_bytes_ = s.piece_bytes;
  const std::size_t threads = std::max<std::size_t>(1, s.threads);
  for (std::size_t i = 0; i < threads; ++i) {
    auto opened = postgres_storage::open(s.url, s.origin);
    if (auto* e = std::get_if<storage_error>(&opened)) return *e;
    auto w = std::make_unique<worker>();
    w->store = std::move(std::get<std::unique_ptr<postgres_storage>>(opened));
    w->store->set_total_quota(s.total_quota, s.total_reserve);
    // No subscriber lives here, so the cache's bound alone decides what stays.
    w->cache = std::make_unique<owner_registry>(1, std::max<std::size_t>(1, s.max_loaded_owners / threads));
    pool->workers_.push_back(std::move(w));
  }
  for (auto& w : pool->workers_) w->thread = std::thread([p = pool.get(), &w = *w] { p->run(w); });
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

namespace {

// A task alone, as a job that writes nothing. It runs among the others' second
// steps, so that it keeps its place among what they do to the owner cache.
class plain_job final : public owner_job {
public:
  explicit plain_job(owner_workers::task t) : task_(std::move(t)) {}
  std::optional<write_call> before(postgres_storage&, owner_registry&) override { return std::nullopt; }
  void after(postgres_storage& store, owner_registry& cache, const write_result*) override { task_(store, cache); }

private:
  owner_workers::task task_;
};

// What one transaction takes at most: jobs, and bytes of changes (but always one job).
constexpr std::size_t max_batch_jobs = 128;
constexpr std::size_t max_batch_bytes = 4u * 1024 * 1024;

}  // namespace

void owner_workers::run(worker& w) {
  batch jobs;
  while (true) {
    jobs.clear();
    {
      std::unique_lock lock(w.mutex);
      w.wake.wait(lock, [&] { return w.stopping || !w.jobs.empty(); });
      if (w.jobs.empty()) return;
      take(w, jobs, nullptr);
    }
    run_batch(w, jobs, true);
  }
}

void owner_workers::take(worker& w, batch& out, const owner_id* avoid) {
  std::size_t weight = 0;
  // Owners that a job of the batch reads after the batch's write: a later
  // write of theirs waits for the next batch, or the read would see it.
  std::set<owner_id> read;
  for (auto it = w.jobs.begin(); it != w.jobs.end() && out.size() < max_batch_jobs;) {
    const auto access = (*it)->accesses();
    if (avoid && (access.reads || access.writes) && access.owner == *avoid) {
      ++it;
      continue;
    }
    const std::size_t job_weight = (*it)->weight();
    if (!out.empty() && weight + job_weight > max_batch_bytes) break;
    if (access.writes && read.contains(access.owner)) break;
    // A write to go in pieces goes alone (and never between another's pieces).
    const bool large = access.writes && job_weight > piece_bytes_;
    if (large && (!out.empty() || avoid)) break;
    if (access.reads) read.insert(access.owner);
    weight += job_weight;
    out.push_back(std::move(*it));
    it = w.jobs.erase(it);
    if (large) break;
  }
}

void owner_workers::run_batch(worker& w, batch& jobs, bool in_pieces) {
  std::vector<write_call> calls;
  std::vector<std::optional<std::size_t>> call_of(jobs.size());
  if (gate_)
    for (const auto& job : jobs)
      if (const auto access = job->accesses(); access.reads || access.writes) gate_(access.owner, *w.store);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    try {
      if (auto call = jobs[i]->before(*w.store, *w.cache)) {
        call_of[i] = calls.size();
        calls.push_back(*call);
      }
    } catch (const std::exception& e) {
      // The job reports its own failures; this one escaped it.
      std::fprintf(stderr, "internal error in a storage thread: %s\n", e.what());
    }
  }
  std::vector<write_result> written;
  if (!calls.empty()) {
    try {
      if (in_pieces && jobs.size() == 1 && jobs.front()->weight() > piece_bytes_) written.push_back(write_in_pieces(w, calls.front()));
      else written = w.store->write_batch(calls, quota_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "internal error in a storage thread: %s\n", e.what());
    }
    written.resize(calls.size());
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    try {
      jobs[i]->after(*w.store, *w.cache, call_of[i] ? &written[*call_of[i]] : nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "internal error in a storage thread: %s\n", e.what());
    }
  }
}

write_result owner_workers::write_in_pieces(worker& w, const write_call& call) {
  const auto& changes = *call.changes;
  std::uint64_t adding = 0;
  for (const auto& c : changes) adding += w.store->stored_bytes(c.data.size());
  // Near the owner's quota only the whole request in one transaction tells
  // exactly whether what it adds fits (some of it may be stored already).
  const auto held = w.store->owner_bytes(call.owner);
  if (!std::holds_alternative<std::uint64_t>(held) || std::get<std::uint64_t>(held) + adding > quota_)
    return std::move(w.store->write_batch({call}, quota_).front());
  write_result merged;
  merged.outcome = write_outcome::written;
  for (std::size_t next = 0; next < changes.size();) {
    std::size_t end = next, size = 0;
    while (end < changes.size() && end - next < piece_changes_ && (end == next || size + changes[end].data.size() <= piece_bytes_))
      size += changes[end++].data.size();
    const std::vector<change> piece(changes.begin() + static_cast<std::ptrdiff_t>(next), changes.begin() + static_cast<std::ptrdiff_t>(end));
    write_result r = std::move(w.store->write_batch({write_call{call.owner, &piece}}, quota_).front());
    if (r.outcome != write_outcome::written) {
      // Refused half-way (another process wrote the owner meanwhile): the
      // earlier pieces stay stored, so the owner's index must hold them.
      if (auto* index = w.cache->loaded_index(call.owner))
        for (const std::size_t i : merged.inserted) index->insert(changes[i].timestamp);
      r.inserted.clear();
      return r;
    }
    for (const std::size_t i : r.inserted) merged.inserted.push_back(next + i);
    next = end;
    if (next == changes.size()) break;
    // Between pieces, the other owners' requests waiting for this thread.
    batch others;
    {
      std::lock_guard lock(w.mutex);
      take(w, others, &call.owner);
    }
    if (!others.empty()) run_batch(w, others, false);
  }
  return merged;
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

void owner_workers::push(worker& w, std::unique_ptr<owner_job> job) {
  std::lock_guard lock(w.mutex);
  w.jobs.push_back(std::move(job));
  w.wake.notify_one();
}

void owner_workers::post(const owner_id& owner, std::unique_ptr<owner_job> job) { push(of(owner), std::move(job)); }

void owner_workers::post(const owner_id& owner, task t) { push(of(owner), std::make_unique<plain_job>(std::move(t))); }

void owner_workers::post_all(const task& t) {
  for (auto& w : workers_) push(*w, std::make_unique<plain_job>(t));
}

}  // namespace sorbel::relay
