#pragma once
// Host events for the page (for example the opened-link announcement). An event
// emitted while nothing listens is lost, as a page that does not exist yet hears nothing.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorbel::app {

class event_bus {
 public:
  using sink = std::function<void(std::string_view event, const nlohmann::json& payload)>;

  void subscribe(sink s) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(s));
  }

  void emit(std::string_view event, const nlohmann::json& payload) const {
    std::vector<sink> sinks;
    {
      std::lock_guard lock(mutex_);
      sinks = sinks_;
    }
    for (const auto& s : sinks) s(event, payload);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<sink> sinks_;
};

}  // namespace sorbel::app
