// What one connection has asked of the relay so far, for the caps that hold per
// connection: owners named, its network, refused requests and their log lines.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "codec.hpp"

namespace sorbel::relay {

enum class refusal : std::uint8_t { malformed, write_key, drift, quota, owners, write_failed, count_ };

struct connection_usage {
  using clock = std::chrono::steady_clock;

  // Distinct owners this connection named; it never holds more than its cap.
  std::set<owner_id> owners;
  // Owners named for the first time in the current minute.
  clock::time_point minute_start{};
  std::size_t owners_this_minute = 0;
  // The network the connection comes from (see admission), set before its
  // first request and read by the storage threads, for caps per network.
  std::string prefix;
  bool sent_request = false;
  // Refused writes since the last one that was not refused.
  std::size_t refused_in_a_row = 0;

  struct refusal_log {
    clock::time_point last_line{};
    bool logged = false;
    std::size_t unlogged = 0;
  };
  std::array<refusal_log, static_cast<std::size_t>(refusal::count_)> refusals{};
};

}  // namespace sorbel::relay
