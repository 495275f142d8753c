/*
 * Collects services and their optional start callbacks in two vectors that register_service keeps
 * in step; build, callable only on an rvalue builder, moves everything into a new application and
 * then runs each non-empty start in registration order. Later, on_window_ready installs the asset
 * handler for the configured origin, opens its root and runs the setup hook if one was given.
 */
#include "app/builder.hpp"

#include <utility>

#include "assets/file_handler.hpp"
#include "base/log.hpp"

namespace sorbel::app {

app_builder::app_builder(invocation_key key) : key_(key) {}

app_builder& app_builder::register_service(std::unique_ptr<services::service> service, service_start start) {
  services_.push_back(std::move(service));
  starts_.push_back(std::move(start));
  return *this;
}

app_builder& app_builder::setup(setup_hook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::vector<std::string_view> app_builder::service_names() const {
  std::vector<std::string_view> names;
  for (const auto& s : services_) names.push_back(s->name());
  return names;
}

std::unique_ptr<application> app_builder::build(host_context context, std::vector<std::string> args) && {
  auto app = std::make_unique<application>(application::build_key{});
  app->key_ = key_;
  app->context_ = std::move(context);
  app->args_ = std::move(args);
  app->services_ = std::move(services_);
  app->setup_ = std::move(setup_);
  // The starts run after every field has been moved, so a start can already read app.args() and
  // app.context().
  for (auto& start : starts_) {
    if (start) start(*app);
  }
  return app;
}

result<void> application::on_window_ready(webview::web_view& view) {
  const auto origin = std::string(context_.config->origin);
  view.serve(assets::file_handler(*context_.files, origin, [](std::string_view message) { log(message); }));
  // The configured page is opened as the origin's root, so the interface starts on "/".
  view.navigate(origin + "/");
  if (setup_) return setup_(*this);
  return success();
}

}  // namespace sorbel::app
