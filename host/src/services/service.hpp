#pragma once
// A host service answers page commands by name. The composition root builds
// the six services in a fixed order; the bridge routes checked calls to them.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace sorbel::services {

using json = nlohmann::json;

// The page sees a value, or the error's text as the rejection of its promise.
using command_result = result<json>;

// Called exactly once per call; may be called from a task-pool thread.
using reply_fn = std::function<void(command_result)>;

class service {
 public:
  virtual ~service() = default;
  virtual std::string_view name() const = 0;
  virtual bool has_command(std::string_view command) const = 0;
  virtual void call(std::string_view command, const json& args, reply_fn reply) = 0;
  // The page that made the calls so far is gone (a reload): drop what was kept
  // for it. Main thread.
  virtual void forget_page() {}
};

}  // namespace sorbel::services
