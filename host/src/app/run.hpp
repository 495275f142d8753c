#pragma once

#include <string>
#include <vector>

namespace sorbel::app {

// The host's run routine. Does not return: the process ends with the window
// (code 0) or on a fatal start-up failure (code 101).
[[noreturn]] void run();

// This process's command line, program path first.
std::vector<std::string> command_line();

}  // namespace sorbel::app
