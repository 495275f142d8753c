#pragma once

#include "app/builder.hpp"

namespace sorbel::app {

// The six host services in their fixed order: HTTP client, deep links, process
// control, native dialogs, file system, self-update.
void register_default_services(app_builder& builder);

// The setup hook of this program: does nothing and succeeds.
std::optional<std::string> default_setup(application&);

}  // namespace sorbel::app
