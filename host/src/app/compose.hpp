#pragma once
// The composition root: the one place the host's parts are made and wired.
// The bridge comes first, since every service that talks to the page gets it
// as its event sink; then the task pool, the file scope, the GTK dialogs and
// the six services. Made before the event loop exists; the loop's hooks are
// given once it runs.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/builder.hpp"
#include "bridge/bridge.hpp"
#include "services/body_spool.hpp"
#include "services/deep_links.hpp"
#include "services/dialogs.hpp"
#include "services/file_scope.hpp"
#include "services/task_pool.hpp"

namespace sorbel::app {

struct host_settings {
  std::string origin;
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string update_endpoint;
  std::string update_public_key;
  bool update_plain_http = false;  // only a test build allows http for updates
  std::vector<std::string> args;   // the command line without the program path
  invocation_key key;              // this launch's key
};

class composition {
 public:
  explicit composition(host_settings settings);
  ~composition();
  composition(const composition&) = delete;
  composition& operator=(const composition&) = delete;

  // The six services in their fixed order: HTTP client, deep links, process
  // control, native dialogs, file system, self-update; each is also routed
  // through the bridge.
  void register_services(app_builder& builder);

  bridge::bridge& bridge() { return *bridge_; }

  // The loop's hooks: running a task on the main thread, and ending the host
  // with an exit code after its window has closed. Tasks posted earlier wait.
  void start_main_thread(std::function<void(std::function<void()>)> post, std::function<void(int)> end);

  // A later start of the program handed over its link (or none).
  void on_handover(const std::optional<std::string>& link);

  // Removes the response bodies still on disk; the host is ending.
  void remove_spooled_bodies();

 private:
  void post(std::function<void()> task);
  void end(int code);
  void open_external(const std::string& url);

  host_settings settings_;
  std::mutex mutex_;
  std::function<void(std::function<void()>)> post_;
  std::function<void(int)> end_;
  std::vector<std::function<void()>> early_;
  services::file_scope scope_;
  std::unique_ptr<services::spool_folder> spool_;  // none without a data folder
  std::unique_ptr<services::dialog_backend> dialogs_;
  std::unique_ptr<bridge::bridge> bridge_;
  services::deep_links_service* deep_links_ = nullptr;  // owned by the application
  // Last member: stopped first, before anything its tasks use.
  std::unique_ptr<services::task_pool> pool_;
};

// The setup hook of this program: does nothing and succeeds.
result<void> default_setup(application&);

}  // namespace sorbel::app
