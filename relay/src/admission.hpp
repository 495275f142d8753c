// Which connections the relay keeps. Every connection counts against its
// address prefix (so one network cannot take every place, however many
// addresses it holds). It first waits in a small table of handshakes, and
// takes a place in the global table only once its request was checked (token,
// forwarded address). Part of that table is kept for connections that hold
// data already (their owner's key matched), so a flood of idle connections
// cannot shut out the devices in use. When a table is full, a newcomer from a
// prefix with fewer connections there takes the place of the oldest one of
// the prefix holding most.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace sorbel::relay {

struct admission_limits {
  std::size_t max_connections = 4096;
  // Of those, places only connections holding data may take.
  std::size_t reserved = 1024;
  // Connections whose request is not checked yet.
  std::size_t max_handshakes = 1024;
  std::size_t per_prefix = 32;
  // The IPv4 prefix length that counts as one network (IPv6: always /64).
  unsigned ipv4_prefix_bits = 24;
};

// The network an address belongs to, as a key: IPv4 (also IPv4-mapped IPv6)
// by its first `ipv4_bits`, IPv6 by its first 64.
std::string address_prefix(const boost::asio::ip::address& address, unsigned ipv4_bits);
// The same for an address given as text (as a proxy reports it); empty when it is no address.
std::string address_prefix(std::string_view address, unsigned ipv4_bits);

class admission;

// One connection as admission sees it.
class admitted {
public:
  virtual ~admitted() = default;
  // Called when the connection loses its place to a newcomer; it has left already.
  virtual void displace() = 0;
  // The network it counts against; empty for a trusted proxy's connection not yet told apart.
  const std::string& prefix() const { return prefix_; }

private:
  friend class admission;
  enum class stage { out, handshake, open, established };
  stage stage_ = stage::out;
  std::string prefix_;
  std::list<admitted*>::iterator at_{};
};

class admission {
public:
  explicit admission(admission_limits limits) : limits_(limits) {}

  // A new connection from `prefix`, in the handshake table. An empty prefix
  // (a trusted proxy's own address) is not capped per prefix. False: refused.
  bool enter(admitted& c, const std::string& prefix);
  // Counts the connection against another prefix (the one a trusted proxy named).
  bool move(admitted& c, const std::string& prefix);
  // Its request was checked: from the handshake table into the global one.
  bool open(admitted& c);
  // It holds data: it may take the reserved places and is never displaced.
  void establish(admitted& c);
  void leave(admitted& c);

  std::size_t connections() const { return open_ + established_; }
  std::size_t handshakes() const { return handshakes_; }
  std::size_t established() const { return established_; }

private:
  struct prefix_state {
    std::size_t total = 0;
    std::list<admitted*> handshakes;
    std::list<admitted*> open;
  };
  using table = std::list<admitted*> prefix_state::*;
  // Frees a place in `which` for a newcomer from `prefix`, displacing the oldest
  // of the prefix with most there; false when no prefix has more than the newcomer's.
  bool make_room(table which, const std::string& prefix);
  void unlink(admitted& c);

  admission_limits limits_;
  std::unordered_map<std::string, prefix_state> prefixes_;
  std::size_t handshakes_ = 0, open_ = 0, established_ = 0;
};

}  // namespace sorbel::relay
