/*
 * Wires the host's services into the application builder. Builder events are forwarded to the
 * host's event channel. Each service is routed through the host bridge before the builder takes it
 * over. The deep-link service also gets a start hook that runs with the application's arguments.
 */
#include "app/default_services.hpp"

#include <vector>

#include "services/deep_links.hpp"

namespace sorbel::app {

void register_default_services(app_builder& builder, bridge::host_services& host) {
  const auto& schemes = config::compiled_config().desktop_schemes;
  auto events = builder.events();
  // Events reach the page through the bridge; before the page exists nobody hears them.
  events->subscribe([&host](std::string_view event, const services::json& payload) { host.events().emit(event, payload); });
  auto deep_links = std::make_unique<services::deep_links_service>(
      std::vector<std::string_view>(schemes.begin(), schemes.end()),
      [events](std::string_view event, const services::json& payload) { events->emit(event, payload); });
  // The pointer is taken before the move into the builder, so the start hook can still reach a
  // service it no longer owns.
  auto* deep_links_ptr = deep_links.get();

  auto add = [&](std::unique_ptr<services::service> service, service_start start = {}) {
    // Routing comes first because the next line moves the service into the builder.
    host.route_to(*service);
    builder.register_service(std::move(service), std::move(start));
  };
  add(host.make_http_client());
  add(std::move(deep_links), [deep_links_ptr](application& app) { deep_links_ptr->start(app.args()); });
  add(host.make_process_control());
  add(host.make_dialogs());
  add(host.make_file_system());
  add(host.make_updater());
}

std::optional<std::string> default_setup(application&) { return std::nullopt; }

}  // namespace sorbel::app
