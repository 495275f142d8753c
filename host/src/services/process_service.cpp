#include "services/process_service.hpp"

namespace sorbel::services {

process_service::process_service(std::string executable, std::vector<std::string> args, process_hooks hooks)
    : command_service("process"), executable_(std::move(executable)), args_(std::move(args)), hooks_(std::move(hooks)) {
  on("exit", [this](const json& args, reply_fn) { hooks_.exit(args.value("code", 0)); });
  // On success the reply never comes: the process is gone. A new process that
  // fails to start must not take this one down with it.
  on("restart", [this](const json&, reply_fn reply) {
    if (auto started = hooks_.spawn(executable_, args_); !started) {
      reply(error{started.error().code, "failed to restart: " + started.error().message});
      return;
    }
    hooks_.exit(0);
  });
}

}  // namespace sorbel::services
