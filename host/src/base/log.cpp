/*
 * Builds the whole line first, so it reaches standard error in one fwrite call.
 */
#include "base/log.hpp"

#include <cstdio>
#include <string>

namespace sorbel {

void log(std::string_view message) {
  std::string line = "sorbel: ";
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace sorbel
