#include "app/default_services.hpp"

#include <vector>

#include "services/deep_links.hpp"

namespace sorbel::app {
namespace {

// A registered service whose commands are not wired yet: it answers every call
// with the not-found error the bridge would give.
class commandless_service : public services::service {
 public:
  explicit commandless_service(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  bool has_command(std::string_view) const override { return false; }
  void call(std::string_view command, const services::json&, services::reply_fn reply) override {
    reply(services::command_error{"command " + std::string(command) + " not found"});
  }

 private:
  std::string_view name_;
};

}  // namespace

void register_default_services(app_builder& builder) {
  const auto& schemes = config::compiled_config().desktop_schemes;
  auto events = builder.events();
  auto deep_links = std::make_unique<services::deep_links_service>(
      std::vector<std::string_view>(schemes.begin(), schemes.end()),
      [events](std::string_view event, const services::json& payload) { events->emit(event, payload); });
  auto* deep_links_ptr = deep_links.get();

  builder.register_service(std::make_unique<commandless_service>("http"))
      .register_service(std::move(deep_links), [deep_links_ptr](application& app) { deep_links_ptr->start(app.args()); })
      .register_service(std::make_unique<commandless_service>("process"))
      .register_service(std::make_unique<commandless_service>("dialogs"))
      .register_service(std::make_unique<commandless_service>("file-system"))
      .register_service(std::make_unique<commandless_service>("updater"));
}

std::optional<std::string> default_setup(application&) { return std::nullopt; }

}  // namespace sorbel::app
