// What the relay keeps in memory per owner: the sockets subscribed to it, its
// registered write-key hash and its timestamp index, each loaded on first use.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codec.hpp"
#include "connection_usage.hpp"
#include "index.hpp"
#include "storage.hpp"

namespace sorbel::relay {

using shared_bytes = std::shared_ptr<const bytes>;

// One connected device, as the request handler sees it.
class peer {
public:
  virtual ~peer() = default;
  virtual void send(shared_bytes message) = 0;
  // Its owner's key matched, or it stored changes: a device in use, not a flood.
  virtual void holds_data() {}
  connection_usage usage;
};

class owner_registry {
public:
  // At most `max_loaded_owners` owners that no peer subscribes to stay in memory
  // (subscribed ones are bounded by the peers and their caps, and not counted);
  // the least recently used go first and are read from storage again when asked for.
  explicit owner_registry(std::size_t max_owners_per_peer, std::size_t max_loaded_owners = 4096)
      : max_loaded_owners_(max_loaded_owners), max_owners_per_peer_(max_owners_per_peer) {}

  // False when the peer has reached its number of owners.
  bool subscribe(const owner_id& owner, peer& p);
  void unsubscribe(const owner_id& owner, peer& p);
  // Forgets a peer everywhere; called when its connection ends.
  void remove_peer(peer& p);
  std::vector<peer*> subscribers(const owner_id& owner) const;

  // The owner's index, loaded from storage the first time; null when it cannot be read.
  timestamp_index* index(const owner_id& owner, storage& store);
  // The index only when it is loaded already (a later load reads what is stored).
  timestamp_index* loaded_index(const owner_id& owner);

  // The cached key hash; storage is asked once per owner.
  std::variant<std::optional<key_hash>, storage_error> key(const owner_id& owner, storage& store);
  void remember_key(const owner_id& owner, const key_hash& hash);

  std::size_t subscription_count() const { return subscriptions_; }
  // Owners that may be dropped from memory, as the cap counts them.
  std::size_t evictable_count() const { return recent_.size(); }
  // Owners held in memory, subscribed or not.
  std::size_t loaded_count() const { return owners_.size(); }

  bool has_subscribers(const owner_id& owner) const;
  // Forgets loaded indexes (they are read from storage again when next asked for).
  void drop_index(const owner_id& owner);
  void drop_indexes();

private:
  struct owner_state {
    std::unordered_set<peer*> subscribers;
    std::unique_ptr<timestamp_index> index;
    std::optional<key_hash> key;
    // Its place among the evictable owners, while no peer subscribes to it.
    std::optional<std::list<owner_id>::iterator> recent;
  };
  // The owner's state, made the most recently used; may evict others.
  owner_state& touch(const owner_id& owner);
  // Makes an owner without subscribers evictable again, as the most recently used.
  void release(const owner_id& owner, owner_state& state);
  // Drops the least recently used evictable owners past the cap: each new owner
  // costs at most one drop, however many owners are subscribed.
  void evict();

  std::map<owner_id, owner_state> owners_;
  // The evictable owners, most recently used first.
  std::list<owner_id> recent_;
  std::size_t subscriptions_ = 0;
  std::size_t max_loaded_owners_;
  std::unordered_map<peer*, std::vector<owner_id>> peer_owners_;
  std::size_t max_owners_per_peer_;
};

}  // namespace sorbel::relay
