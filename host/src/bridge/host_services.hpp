#pragma once
// Everything the run routine needs from the bridge and the services, built in
// one place: the task pool, the file scope, the native dialogs, the bridge
// and five of the six services (deep links belong to the application builder).
// Made before the event loop exists; the loop's hooks are given once it runs.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "../services/dialogs.hpp"
#include "../services/file_scope.hpp"
#include "../services/task_pool.hpp"

namespace sorbel::bridge {

struct host_settings {
  std::string origin;
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string update_endpoint;
  std::string update_public_key;
  bool update_plain_http = false;  // only a test build allows http for updates
  std::vector<std::string> args;  // the command line without the program path
  invocation_key key;             // this launch's key
};

class host_services {
 public:
  explicit host_services(host_settings settings);
  ~host_services();

  services::event_sink& events() { return *bridge_; }

  std::unique_ptr<services::service> make_http_client();
  std::unique_ptr<services::service> make_process_control();
  std::unique_ptr<services::service> make_dialogs();
  std::unique_ptr<services::service> make_file_system();
  std::unique_ptr<services::service> make_updater();

  // Routes the page's calls to a built service (owned by the application).
  void route_to(services::service& service) { bridge_->add_service(service); }

  // The loop's hooks: running a task on the main thread, and ending the host
  // with an exit code after its window has closed. Tasks posted earlier wait.
  void start_main_thread(std::function<void(std::function<void()>)> post, std::function<void(int)> end);

  // The window's web view exists: inject the page scripts and bind the calls.
  void attach(webview::web_view& view) { bridge_->attach(view); }

 private:
  void post(std::function<void()> task);
  void end(int code);

  host_settings settings_;
  std::mutex mutex_;
  std::function<void(std::function<void()>)> post_;
  std::function<void(int)> end_;
  std::vector<std::function<void()>> early_;
  services::file_scope scope_;
  std::unique_ptr<services::dialog_backend> dialogs_;
  std::unique_ptr<bridge> bridge_;
  // Last member: stopped first, before anything its tasks use.
  std::unique_ptr<services::task_pool> pool_;
};

}  // namespace sorbel::bridge
