#pragma once

#include <string>
#include <vector>

namespace sorbel::app {

// Where updates come from. The release program uses the compiled-in endpoint
// and key over https; only a test build of the host passes others.
struct update_source {
  std::string endpoint;
  std::string public_key;
  bool plain_http = false;
};

// The host's run routine. Does not return: the process ends with the window
// (code 0) or on a fatal start-up failure (code 101).
[[noreturn]] void run();
[[noreturn]] void run(const update_source& updates);

// This process's command line, program path first.
std::vector<std::string> command_line();

}  // namespace sorbel::app
