#pragma once
// How services talk back to the page outside of a command's reply: named
// events (opened links) and per-call channels (update progress).

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorbel::services {

class event_sink {
 public:
  virtual ~event_sink() = default;
  // Announces `event` to every page listener of it. Safe from any thread.
  virtual void emit(std::string_view event, nlohmann::json payload) = 0;
  // Delivers one message to the page's channel `channel`. Safe from any thread.
  virtual void send(std::uint64_t channel, nlohmann::json message) = 0;
};

}  // namespace sorbel::services
