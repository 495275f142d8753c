#pragma once

#include <string_view>

namespace sorbel {

// Host log line on standard error ("sorbel: ...").
void log(std::string_view message);

}  // namespace sorbel
