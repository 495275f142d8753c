#pragma once
// Calling a service from a test and waiting for its one reply.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "services/service.hpp"

namespace sorbel::testing {

// The reply, or nullopt when none came within `timeout`.
inline std::optional<services::command_result> call(services::service& service, std::string_view command,
                                                    const services::json& args,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto promise = std::make_shared<std::promise<services::command_result>>();
  auto future = promise->get_future();
  service.call(command, args, [promise](services::command_result r) { promise->set_value(std::move(r)); });
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return future.get();
}

inline const services::json* ok_value(const std::optional<services::command_result>& r) {
  return r && *r ? &r->value() : nullptr;
}

inline std::string error_text(const std::optional<services::command_result>& r) {
  if (!r) return "<no reply>";
  return *r ? "<ok>" : r->error().message;
}

}  // namespace sorbel::testing
