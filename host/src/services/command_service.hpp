#pragma once
// A service whose commands are a table of handlers. Argument records that do
// not have the expected shape become the call's error instead of a crash.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "services/service.hpp"

namespace sorbel::services {

class command_service : public service {
 public:
  std::string_view name() const override { return name_; }
  bool has_command(std::string_view command) const override;
  void call(std::string_view command, const json& args, reply_fn reply) override;

 protected:
  using handler = std::function<void(const json& args, reply_fn reply)>;
  explicit command_service(std::string name) : name_(std::move(name)) {}
  void on(std::string command, handler h) { handlers_.insert_or_assign(std::move(command), std::move(h)); }

 private:
  std::string name_;
  std::map<std::string, handler, std::less<>> handlers_;
};

// Reading the argument record; each throws json::exception on a wrong shape,
// which command_service turns into the call's error.
std::string arg_string(const json& args, std::string_view key);
std::uint64_t arg_id(const json& args, std::string_view key);

}  // namespace sorbel::services
