/*
 * Keeps per-owner state in a map, plus a most-recently-used list of the owners no peer subscribes
 * to; an owner is on the list exactly when its recent iterator is set. touch creates or refreshes
 * an entry, subscribe takes it off the list, and unsubscribe or remove_peer put it back through
 * release once its last subscriber leaves; every step that grows the list then trims it to
 * max_loaded_owners_. A second map from each peer to its owners lets remove_peer undo all of a
 * closing connection's subscriptions and keeps subscriptions_ equal to the number of peer-owner
 * pairs.
 */
#include "owner_registry.hpp"

#include <algorithm>

namespace sorbel::relay {

owner_registry::owner_state& owner_registry::touch(const owner_id& owner) {
  auto [it, created] = owners_.try_emplace(owner);
  if (created) {
    // A new owner enters at the front, and evict drops from the back, the least recently used.
    it->second.recent = recent_.insert(recent_.begin(), owner);
    evict();
  } else if (it->second.recent) {
    // splice moves the node without invalidating the stored iterator; a subscribed owner has no
    // place in the list and is not moved.
    recent_.splice(recent_.begin(), recent_, *it->second.recent);
  }
  return it->second;
}

void owner_registry::release(const owner_id& owner, owner_state& state) {
  // Only an owner with no subscribers that is not listed yet is added, so a second call does not
  // list it twice.
  if (!state.subscribers.empty() || state.recent) return;
  state.recent = recent_.insert(recent_.begin(), owner);
  evict();
}

void owner_registry::evict() {
  // Erasing an owner drops its index and cached key with it; a later index or key call reads them
  // from storage again.
  while (recent_.size() > max_loaded_owners_) {
    owners_.erase(recent_.back());
    recent_.pop_back();
  }
}

bool owner_registry::subscribe(const owner_id& owner, peer& p) {
  // operator[] creates the peer's entry on first use; a refusal erases it again when it holds no
  // owners, so refused peers leave no empty entries.
  auto& owners = peer_owners_[&p];
  // A repeated subscription is accepted and counted once.
  if (std::find(owners.begin(), owners.end(), owner) != owners.end()) return true;
  if (owners.size() >= max_owners_per_peer_) {
    if (owners.empty()) peer_owners_.erase(&p);
    return false;
  }
  owners.push_back(owner);
  auto& state = touch(owner);
  state.subscribers.insert(&p);
  ++subscriptions_;
  // Subscribed owners are not evictable and do not count against the cap.
  if (state.recent) {
    recent_.erase(*state.recent);
    state.recent.reset();
  }
  return true;
}

void owner_registry::unsubscribe(const owner_id& owner, peer& p) {
  const auto po = peer_owners_.find(&p);
  // A pair that was never subscribed changes nothing, so subscriptions_ drops only for real
  // subscriptions.
  if (po == peer_owners_.end() || std::find(po->second.begin(), po->second.end(), owner) == po->second.end()) return;
  std::erase(po->second, owner);
  if (po->second.empty()) peer_owners_.erase(po);
  --subscriptions_;
  if (auto it = owners_.find(owner); it != owners_.end()) {
    it->second.subscribers.erase(&p);
    release(owner, it->second);
  }
}

void owner_registry::remove_peer(peer& p) {
  const auto it = peer_owners_.find(&p);
  if (it == peer_owners_.end()) return;
  const std::vector<owner_id> owners = std::move(it->second);
  peer_owners_.erase(it);
  subscriptions_ -= owners.size();
  for (const auto& owner : owners)
    if (auto o = owners_.find(owner); o != owners_.end()) {
      o->second.subscribers.erase(&p);
      release(owner, o->second);
    }
}

std::vector<peer*> owner_registry::subscribers(const owner_id& owner) const {
  const auto it = owners_.find(owner);
  if (it == owners_.end()) return {};
  return {it->second.subscribers.begin(), it->second.subscribers.end()};
}

timestamp_index* owner_registry::index(const owner_id& owner, storage& store) {
  // touch comes before the load, so an owner whose read fails still takes an entry, and the
  // failure is not cached: the next call reads again.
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
  // Only a present hash is cached; an owner without a key, or a failed read, asks storage again on
  // the next call.
  if (state.key) return state.key;
  auto stored = store.owner_key(owner);
  if (auto* hash = std::get_if<std::optional<key_hash>>(&stored); hash && *hash) state.key = **hash;
  return stored;
}

void owner_registry::remember_key(const owner_id& owner, const key_hash& hash) { touch(owner).key = hash; }

bool owner_registry::has_subscribers(const owner_id& owner) const {
  const auto it = owners_.find(owner);
  return it != owners_.end() && !it->second.subscribers.empty();
}

void owner_registry::drop_index(const owner_id& owner) {
  // The entry, its subscribers and its key stay; only the index goes.
  if (auto it = owners_.find(owner); it != owners_.end()) it->second.index.reset();
}

void owner_registry::drop_indexes() {
  for (auto& [owner, state] : owners_) state.index.reset();
}

}  // namespace sorbel::relay
