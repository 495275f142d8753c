#pragma once
// The application builder: services in their order of registration, the setup
// hook and the invocation key; `build` turns it and the host context into the
// application that the platform runs.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "base/result.hpp"
#include "bridge/invocation_key.hpp"
#include "services/service.hpp"
#include "webview/web_view.hpp"

namespace sorbel::app {

using bridge::invocation_key;

class application;

using setup_hook = std::function<result<void>(application&)>;
// Run once when the application is built, in order of registration.
using service_start = std::function<void(application&)>;

class app_builder {
 public:
  explicit app_builder(invocation_key key);

  app_builder& register_service(std::unique_ptr<services::service> service, service_start start = {});
  app_builder& setup(setup_hook hook);

  const invocation_key& key() const { return key_; }
  std::vector<std::string_view> service_names() const;

  // Starts the services in order; `args` is the command line without the program path.
  std::unique_ptr<application> build(host_context context, std::vector<std::string> args) &&;

 private:
  invocation_key key_;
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

  // The window's web view exists: give it the file handler, load the root of
  // the host's origin, then run the setup hook. An error stops the program.
  result<void> on_window_ready(webview::web_view& view);

 private:
  friend class app_builder;

  invocation_key key_;
  host_context context_;
  std::vector<std::string> args_;
  std::vector<std::unique_ptr<services::service>> services_;
  setup_hook setup_;
};

}  // namespace sorbel::app
