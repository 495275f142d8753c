#pragma once
// The application builder: services in their order of registration, the setup
// hook and the invocation key; `build` turns it and the host context into the
// application that the platform runs.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/events.hpp"
#include "invocation_key.hpp"
#include "services/service.hpp"
#include "webview/web_view.hpp"

namespace sorbel::app {

using bridge::invocation_key;

class application;

// Nullopt on success, else the error's text.
using setup_hook = std::function<std::optional<std::string>(application&)>;
// Run once when the application is built, in order of registration.
using service_start = std::function<void(application&)>;

class app_builder {
 public:
  explicit app_builder(invocation_key key);

  app_builder& register_service(std::unique_ptr<services::service> service, service_start start = {});
  app_builder& setup(setup_hook hook);

  const invocation_key& key() const { return key_; }
  // Events emitted while the application is built already go here.
  const std::shared_ptr<event_bus>& events() const { return events_; }
  std::vector<std::string_view> service_names() const;

  // Starts the services in order; `args` is the command line without the program path.
  std::unique_ptr<application> build(host_context context, std::vector<std::string> args) &&;

 private:
  invocation_key key_;
  std::shared_ptr<event_bus> events_ = std::make_shared<event_bus>();
  std::vector<std::unique_ptr<services::service>> services_;
  std::vector<service_start> starts_;
  setup_hook setup_;
};

class application {
  struct build_key {
    explicit build_key() = default;
  };

 public:
  explicit application(build_key) {}

  const host_context& context() const { return context_; }
  const invocation_key& key() const { return key_; }
  const std::vector<std::string>& args() const { return args_; }
  event_bus& events() { return *events_; }

  services::service* find_service(std::string_view name) const;
  std::span<const std::unique_ptr<services::service>> services() const { return services_; }

  // The window's web view exists: give it the page scripts and the file
  // handler, load the root of the host's origin, then run the setup hook.
  // Returns the error that stops the program, if any.
  std::optional<std::string> on_window_ready(webview::web_view& view);

  // A later start of the program handed over its link (or none).
  void on_handover(const std::optional<std::string>& link);

 private:
  friend class app_builder;

  invocation_key key_;
  std::shared_ptr<event_bus> events_;
  host_context context_;
  std::vector<std::string> args_;
  std::vector<std::unique_ptr<services::service>> services_;
  setup_hook setup_;
};

}  // namespace sorbel::app
