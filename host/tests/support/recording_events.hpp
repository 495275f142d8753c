#pragma once
// An event sink for tests: keeps every event and channel message it is given.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/events.hpp"

namespace sorbel::testing {

class recording_events : public services::event_sink {
 public:
  void emit(std::string_view event, nlohmann::json payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::move(payload));
  }
  void send(std::uint64_t channel, nlohmann::json message) override {
    std::lock_guard lock(mutex);
    messages.emplace_back(channel, std::move(message));
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<std::pair<std::uint64_t, nlohmann::json>> messages;
};

}  // namespace sorbel::testing
