/*
 * Builds and owns what the host's services share (dialogs, file scope, bridge and task pool) and
 * makes each service on request. Main-thread tasks go through post, which queues them until
 * start_main_thread supplies the loop's post function, then forwards them in order. end reaches
 * the loop's end function by way of post, so process control and the updater can end the run from
 * any thread.
 */
#include "host_services.hpp"

#include <thread>

#include "../services/fs_service.hpp"
#include "../services/gtk_dialogs.hpp"
#include "../services/http_client.hpp"
#include "../services/launch.hpp"
#include "../services/process_service.hpp"
#include "../services/updater.hpp"
#include "permissions.hpp"

namespace sorbel::bridge {

host_services::host_services(host_settings settings) : settings_(std::move(settings)) {
  dialogs_ = std::make_unique<services::gtk_dialogs>();
  bridge_options options;
  options.host_origin = settings_.origin;
  options.key = settings_.key;
  options.app_name = settings_.product_name;
  options.app_version = settings_.version;
  options.app_identifier = settings_.identifier;
  // The bridge's tasks go through post below, so any the bridge sends before the loop exists are
  // kept.
  options.post = [this](std::function<void()> task) { post(std::move(task)); };
  options.open_external = [this](const std::string& url) {
    // xdg-open is waited for on the pool; a failed start is ignored.
    auto started = services::spawn_process("xdg-open", {url});
    if (auto* pid = std::get_if<pid_t>(&started)) {
      pool_->submit([pid = *pid] { services::reap(pid); });
    }
  };
  bridge_ = std::make_unique<bridge>(config::main_window_grant(), scope_, std::move(options));
  // Uses at least four worker threads, and more on machines with more cores.
  pool_ = std::make_unique<services::task_pool>(std::max(4u, std::thread::hardware_concurrency()));
}

// The pool is released first, before the other members.
host_services::~host_services() { pool_.reset(); }

void host_services::start_main_thread(std::function<void(std::function<void()>)> post,
                                      std::function<void(int)> end) {
  std::vector<std::function<void()>> early;
  {
    std::lock_guard lock(mutex_);
    post_ = std::move(post);
    end_ = std::move(end);
    early.swap(early_);
  }
  // Queued tasks are forwarded outside the lock, in the order they were posted.
  for (auto& task : early) post_(std::move(task));
}

void host_services::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (!post_) {
    early_.push_back(std::move(task));
    return;
  }
  // A copy is called with the lock released, so start_main_thread can replace the function
  // meanwhile without the lock being held during the hand-over.
  auto post = post_;
  lock.unlock();
  post(std::move(task));
}

void host_services::end(int code) {
  // Posted, so the end function runs on the main thread; before start_main_thread the request
  // waits in the queue.
  post([this, code] {
    std::function<void(int)> end;
    {
      std::lock_guard lock(mutex_);
      end = end_;
    }
    if (end) end(code);
  });
}

std::unique_ptr<services::service> host_services::make_http_client() {
  services::http_settings settings;
  // Requests carry "product/version" as their user agent.
  settings.transfer.user_agent = settings_.product_name + "/" + settings_.version;
  return std::make_unique<services::http_client_service>(settings);
}

std::unique_ptr<services::service> host_services::make_process_control() {
  return std::make_unique<services::process_service>(services::self_executable(), settings_.args,
                                                     services::process_hooks{services::spawn_after_exit,
                                                                             [this](int code) { end(code); }});
}

std::unique_ptr<services::service> host_services::make_dialogs() {
  return std::make_unique<services::dialog_service>(*dialogs_, scope_, *pool_, settings_.product_name);
}

std::unique_ptr<services::service> host_services::make_file_system() {
  return std::make_unique<services::fs_service>(scope_, *pool_);
}

std::unique_ptr<services::service> host_services::make_updater() {
  services::updater_settings settings;
  settings.endpoint = settings_.update_endpoint;
  settings.public_key = settings_.update_public_key;
  settings.current_version = settings_.version;
  // Update transfers refuse plain http.
  settings.transfer.https_only = true;
  settings.transfer.user_agent = settings_.product_name + "/" + settings_.version;
  return std::make_unique<services::updater_service>(
      settings, services::process_hooks{services::spawn_detached, [this](int code) { end(code); }}, *pool_, *bridge_);
}

}  // namespace sorbel::bridge
