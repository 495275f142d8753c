/*
 * Turns addresses into prefix keys and keeps the counts behind admission's tables. Each connection
 * goes from out to handshake (enter, then optionally move), then to open, then to established, and
 * leave returns it to out from any stage; each step checks the current stage and refuses or does
 * nothing when the connection is in the wrong one. A prefix_state counts a prefix's connections in
 * every stage in `total`, and lists its handshake and open connections in arrival order, so the
 * front is the oldest, which is the one make_room displaces; established connections sit in no
 * list. A prefix entry is erased once its total reaches zero.
 */
#include "admission.hpp"

#include <cstdio>

namespace sorbel::relay {

std::string address_prefix(const boost::asio::ip::address& address, unsigned ipv4_bits) {
  char out[64];
  // Plain IPv6 keys on its first 8 bytes: bytes 20 01 0d b8 00 00 00 01 give
  // "2001:0db8:0000:0001::/64". IPv4-mapped addresses fall through to the IPv4 branch.
  if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
    const auto b = address.to_v6().to_bytes();
    std::snprintf(out, sizeof out, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", b[0], b[1], b[2], b[3], b[4], b[5], b[6],
                  b[7]);
    return out;
  }
  const auto v4 = address.is_v4() ? address.to_v4()
                                  : boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  const unsigned bits = ipv4_bits > 32 ? 32 : ipv4_bits;
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  const std::uint32_t net = v4.to_uint() & mask;
  std::snprintf(out, sizeof out, "%u.%u.%u.%u/%u", net >> 24, (net >> 16) & 255, (net >> 8) & 255, net & 255, bits);
  return out;
}

std::string address_prefix(std::string_view address, unsigned ipv4_bits) {
  // Proxies may write IPv6 in brackets, as in a URL.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(address, ec);
  // Text that is no address yields an empty string.
  if (ec) return {};
  return address_prefix(parsed, ipv4_bits);
}

bool admission::enter(admitted& c, const std::string& prefix) {
  if (c.stage_ != admitted::stage::out) return false;
  // operator[] may create the entry here, so each refusal below erases it again when nothing
  // counts against it.
  auto& p = prefixes_[prefix];
  if (!prefix.empty() && p.total >= limits_.per_prefix) {
    if (p.total == 0) prefixes_.erase(prefix);
    return false;
  }
  // make_room can only displace from a prefix other than this one, so the reference p stays valid:
  // erasing other keys of an unordered_map keeps it.
  if (handshakes_ >= limits_.max_handshakes && !make_room(&prefix_state::handshakes, prefix)) {
    if (p.total == 0) prefixes_.erase(prefix);
    return false;
  }
  ++p.total;
  ++handshakes_;
  c.prefix_ = prefix;
  c.stage_ = admitted::stage::handshake;
  c.at_ = p.handshakes.insert(p.handshakes.end(), &c);
  return true;
}

bool admission::move(admitted& c, const std::string& prefix) {
  if (c.stage_ != admitted::stage::handshake) return false;
  if (prefix == c.prefix_) return true;
  auto& to = prefixes_[prefix];
  if (!prefix.empty() && to.total >= limits_.per_prefix) {
    if (to.total == 0) prefixes_.erase(prefix);
    return false;
  }
  // unlink drops the old prefix's count and handshake slot and may erase that entry, and the lines
  // below add both back, so handshakes_ ends unchanged and the handshake cap needs no check.
  unlink(c);
  ++to.total;
  ++handshakes_;
  c.prefix_ = prefix;
  c.stage_ = admitted::stage::handshake;
  c.at_ = to.handshakes.insert(to.handshakes.end(), &c);
  return true;
}

bool admission::open(admitted& c) {
  // A connection that is already open or established counts as opened. One that is out cannot be
  // opened.
  if (c.stage_ != admitted::stage::handshake) return c.stage_ != admitted::stage::out;
  // With the defaults of 4096 and 1024, open connections take at most 3072 places. The other 1024
  // are left to established ones, and connections() still caps the two together at 4096.
  const std::size_t unreserved = limits_.max_connections > limits_.reserved ? limits_.max_connections - limits_.reserved : 0;
  const bool full = open_ >= unreserved || connections() >= limits_.max_connections;
  if (full && !make_room(&prefix_state::open, c.prefix_)) return false;
  auto& p = prefixes_[c.prefix_];
  p.handshakes.erase(c.at_);
  --handshakes_;
  ++open_;
  c.stage_ = admitted::stage::open;
  c.at_ = p.open.insert(p.open.end(), &c);
  return true;
}

void admission::establish(admitted& c) {
  if (c.stage_ != admitted::stage::open) return;
  // Once it is off the open list, make_room can no longer reach it. at_ is left stale, but unlink
  // never reads it in this stage.
  prefixes_[c.prefix_].open.erase(c.at_);
  --open_;
  ++established_;
  c.stage_ = admitted::stage::established;
}

void admission::unlink(admitted& c) {
  const auto it = prefixes_.find(c.prefix_);
  if (it == prefixes_.end()) return;
  auto& p = it->second;
  switch (c.stage_) {
    case admitted::stage::handshake:
      p.handshakes.erase(c.at_);
      --handshakes_;
      break;
    case admitted::stage::open:
      p.open.erase(c.at_);
      --open_;
      break;
    case admitted::stage::established:
      --established_;
      break;
    case admitted::stage::out:
      return;
  }
  c.stage_ = admitted::stage::out;
  if (--p.total == 0) prefixes_.erase(it);
}

void admission::leave(admitted& c) { unlink(c); }

bool admission::make_room(table which, const std::string& prefix) {
  const auto own = prefixes_.find(prefix);
  const std::size_t mine = own == prefixes_.end() ? 0 : (own->second.*which).size();
  prefix_state* most = nullptr;
  for (auto& [key, state] : prefixes_)
    if ((state.*which).size() > mine + 1 && (!most || (state.*which).size() > (most->*which).size())) most = &state;
  if (!most) return false;
  admitted* oldest = (most->*which).front();
  // The connection is unlinked before displace runs, so in its handler it has already left.
  unlink(*oldest);
  oldest->displace();
  return true;
}

}  // namespace sorbel::relay
