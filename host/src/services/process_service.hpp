#pragma once
// Process control: exit, and restart with the same arguments.

#include <functional>
#include <string>
#include <vector>

#include "services/command_service.hpp"

namespace sorbel::services {

struct process_hooks {
  // Starts a program.
  std::function<result<void>(const std::string& program, const std::vector<std::string>& args)> spawn;
  // Ends the host with an exit code (closing the window and the web view first).
  std::function<void(int code)> exit;
};

class process_service : public command_service {
 public:
  // `args` are the command-line arguments without the program path.
  process_service(std::string executable, std::vector<std::string> args, process_hooks hooks);

 private:
  std::string executable_;
  std::vector<std::string> args_;
  process_hooks hooks_;
};

}  // namespace sorbel::services
