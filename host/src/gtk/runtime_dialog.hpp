#pragma once

#include <string>
#include <string_view>

namespace sorbel::gtk {

// The message shown when the web view's runtime is missing.
std::string missing_runtime_text(std::string_view browser);

// Shows it in a native dialog when a display is available; returns at once otherwise.
void show_missing_runtime_dialog(std::string_view browser);

}  // namespace sorbel::gtk
