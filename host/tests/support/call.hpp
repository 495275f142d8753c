#pragma once
// Calling a service from a test and waiting for its one reply.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "service.hpp"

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
  return r ? std::get_if<services::json>(&*r) : nullptr;
}

inline std::string error_text(const std::optional<services::command_result>& r) {
  if (!r) return "<no reply>";
  auto* e = std::get_if<services::command_error>(&*r);
  return e ? e->message : "<ok>";
}

}  // namespace sorbel::testing
