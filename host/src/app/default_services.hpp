#pragma once

#include "app/builder.hpp"
#include "bridge/host_services.hpp"

namespace sorbel::app {

// The six host services in their fixed order: HTTP client, deep links, process
// control, native dialogs, file system, self-update; each also reachable
// through the host's bridge.
void register_default_services(app_builder& builder, bridge::host_services& host);

// The setup hook of this program: does nothing and succeeds.
std::optional<std::string> default_setup(application&);

}  // namespace sorbel::app
