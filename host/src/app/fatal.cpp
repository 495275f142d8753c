/*
 * Reports a start-up failure on standard error, then ends the process at once through _Exit, which
 * runs no exit handlers or static destructors.
 */
#include "app/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace sorbel::app {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(fatal_exit_code);
}

}  // namespace sorbel::app
