/*
 * Dispatches a named command to its handler, turning unknown commands and malformed arguments into
 * error replies.
 */
#include "services/command_service.hpp"

namespace sorbel::services {

bool command_service::has_command(std::string_view command) const {
  // The map's transparent comparator looks up the string_view without building a string.
  return handlers_.find(command) != handlers_.end();
}

void command_service::call(std::string_view command, const json& args, reply_fn reply) {
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    reply(error{error_code::not_found, "command " + name_ + "." + std::string(command) + " not found"});
    return;
  }
  try {
    // A json::exception thrown by the handler, such as a missing key in arg_string, becomes an
    // invalid_arguments reply; other exceptions pass through.
    it->second(args, reply);
  } catch (const json::exception& e) {
    reply(error{error_code::invalid_arguments, "invalid arguments for " + name_ + "." + std::string(command) + ": " + e.what()});
  }
}

std::string arg_string(const json& args, std::string_view key) {
  return args.at(std::string(key)).get<std::string>();
}

std::uint64_t arg_id(const json& args, std::string_view key) {
  return args.at(std::string(key)).get<std::uint64_t>();
}

}  // namespace sorbel::services
