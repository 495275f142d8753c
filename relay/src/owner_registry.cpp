#include "owner_registry.hpp"

#include <algorithm>

namespace sorbel::relay {

owner_registry::owner_state& owner_registry::touch(const owner_id& owner) {
  auto [it, created] = owners_.try_emplace(owner);
  if (created) {
    recent_.push_front(owner);
    it->second.recent = recent_.begin();
    evict(owner);
  } else {
    recent_.splice(recent_.begin(), recent_, it->second.recent);
  }
  return it->second;
}

void owner_registry::evict(const owner_id& keep) {
  // Subscribed owners stay, bounded by the sockets and their owners each; they
  // go to the front so that the next look starts among the others.
  std::size_t passed = 0;
  while (owners_.size() > max_loaded_owners_ && passed < owners_.size()) {
    const owner_id oldest = recent_.back();
    const auto it = owners_.find(oldest);
    if (oldest == keep || !it->second.subscribers.empty()) {
      recent_.splice(recent_.begin(), recent_, it->second.recent);
      ++passed;
      continue;
    }
    recent_.pop_back();
    owners_.erase(it);
  }
}

bool owner_registry::subscribe(const owner_id& owner, peer& p) {
  auto& owners = peer_owners_[&p];
  if (std::find(owners.begin(), owners.end(), owner) != owners.end()) return true;
  if (owners.size() >= max_owners_per_peer_) return false;
  owners.push_back(owner);
  touch(owner).subscribers.insert(&p);
  return true;
}

void owner_registry::unsubscribe(const owner_id& owner, peer& p) {
  if (auto it = owners_.find(owner); it != owners_.end()) it->second.subscribers.erase(&p);
  if (auto it = peer_owners_.find(&p); it != peer_owners_.end()) {
    std::erase(it->second, owner);
    if (it->second.empty()) peer_owners_.erase(it);
  }
}

void owner_registry::remove_peer(peer& p) {
  const auto it = peer_owners_.find(&p);
  if (it == peer_owners_.end()) return;
  for (const auto& owner : it->second)
    if (auto o = owners_.find(owner); o != owners_.end()) o->second.subscribers.erase(&p);
  peer_owners_.erase(it);
}

std::vector<peer*> owner_registry::subscribers(const owner_id& owner) const {
  const auto it = owners_.find(owner);
  if (it == owners_.end()) return {};
  return {it->second.subscribers.begin(), it->second.subscribers.end()};
}

timestamp_index* owner_registry::index(const owner_id& owner, storage& store) {
  auto& state = touch(owner);
  if (state.index) return state.index.get();
  auto loaded = store.load_timestamps(owner);
  if (std::holds_alternative<storage_error>(loaded)) return nullptr;
  state.index = std::make_unique<timestamp_index>();
  state.index->load(std::get<std::vector<timestamp_bytes>>(loaded));
  return state.index.get();
}

timestamp_index* owner_registry::loaded_index(const owner_id& owner) {
  const auto it = owners_.find(owner);
  return it == owners_.end() ? nullptr : it->second.index.get();
}

std::variant<std::optional<key_hash>, storage_error> owner_registry::key(const owner_id& owner, storage& store) {
  auto& state = touch(owner);
  if (state.key) return state.key;
  auto stored = store.owner_key(owner);
  if (auto* hash = std::get_if<std::optional<key_hash>>(&stored); hash && *hash) state.key = **hash;
  return stored;
}

void owner_registry::remember_key(const owner_id& owner, const key_hash& hash) { touch(owner).key = hash; }

std::size_t owner_registry::subscription_count() const {
  std::size_t n = 0;
  for (const auto& [peer, owners] : peer_owners_) n += owners.size();
  return n;
}

bool owner_registry::has_subscribers(const owner_id& owner) const {
  const auto it = owners_.find(owner);
  return it != owners_.end() && !it->second.subscribers.empty();
}

void owner_registry::drop_index(const owner_id& owner) {
  if (auto it = owners_.find(owner); it != owners_.end()) it->second.index.reset();
}

void owner_registry::drop_indexes() {
  for (auto& [owner, state] : owners_) state.index.reset();
}

}  // namespace sorbel::relay
