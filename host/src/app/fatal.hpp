#pragma once

#include <string_view>

namespace sorbel::app {

// Exit code of every fatal start-up failure.
inline constexpr int fatal_exit_code = 101;

// Writes `message` as one line to standard error and ends the process with 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace sorbel::app
