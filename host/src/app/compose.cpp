/*
 * Builds and wires the host's parts: the constructor makes the bridge with hooks that call back
 * into this object, a spool folder for HTTP bodies when a data folder exists, and the task pool;
 * register_services then makes each service, adds it to the bridge and passes its ownership to the
 * builder. Main-thread work goes through post, which holds tasks in early_ until start_main_thread
 * supplies the loop's post hook and then forwards them; end reaches the loop's end hook by
 * posting, so it runs on the main thread.
 */
#include "app/compose.hpp"

#include <thread>

#include "app/data_folder.hpp"
#include "base/log.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "gtk/gtk_dialogs.hpp"
#include "services/fs_service.hpp"
#include "services/http_client.hpp"
#include "services/launch.hpp"
#include "services/process_service.hpp"
#include "services/updater.hpp"

namespace sorbel::app {

composition::composition(host_settings settings)
    : settings_(std::move(settings)), dialogs_(std::make_unique<gtk::gtk_dialogs>()) {
  bridge::bridge_options options;
  options.host_origin = settings_.origin;
  options.key = settings_.key;
  options.app_name = settings_.product_name;
  options.app_version = settings_.version;
  options.app_identifier = settings_.identifier;
  // The bridge may post before the loop exists; such tasks wait in early_.
  options.post = [this](std::function<void()> task) { post(std::move(task)); };
  options.open_external = [this](const std::string& url) { open_external(url); };
  bridge_ = std::make_unique<bridge::bridge>(config::main_window_grant(), scope_, std::move(options));
  // An empty data-folder path leaves spool_ null, and the HTTP settings then get a null spool.
  if (auto data = app_data_folder(settings_.identifier); !data.empty()) {
    spool_ = std::make_unique<services::spool_folder>(data / "http-bodies");
  }
  // hardware_concurrency may report 0; the max guarantees at least four threads.
  pool_ = std::make_unique<services::task_pool>(std::max(4u, std::thread::hardware_concurrency()));
}

// Resetting the pool in the body stops its workers before any member is destroyed, so no pending
// task can touch the bridge, scope or dialogs after they are gone.
composition::~composition() { pool_.reset(); }

void composition::register_services(app_builder& builder) {
  // The bridge is given the service before ownership moves, since `service` is empty after the
  // move; the application then owns what the bridge refers to.
  const auto add = [&](std::unique_ptr<services::service> service, service_start start = {}) {
    bridge_->add_service(*service);
    builder.register_service(std::move(service), std::move(start));
  };
  const auto exit_host = [this](int code) { end(code); };
  const auto user_agent = settings_.product_name + "/" + settings_.version;

  services::http_settings http;
  http.transfer.user_agent = user_agent;
  http.spool = spool_.get();
  http.hand_over = [bridge = bridge_.get()](std::vector<std::string> paths, std::uint64_t input,
                                            services::reply_fn reply) {
    bridge->hand_files(std::move(paths), input, std::move(reply));
  };
  add(std::make_unique<services::http_client_service>(http));

  const auto& schemes = config::compiled_config().desktop_schemes;
  auto deep_links = std::make_unique<services::deep_links_service>(
      std::vector<std::string_view>(schemes.begin(), schemes.end()), *bridge_);
  // The raw pointer is taken before ownership moves to the builder; on_handover uses it later.
  deep_links_ = deep_links.get();
  // The start passes the command line to the deep-links service, so a link given at launch is
  // handled when the application is built.
  add(std::move(deep_links), [links = deep_links_](application& app) { links->start(app.args()); });

  add(std::make_unique<services::process_service>(services::self_executable(), settings_.args,
                                                  services::process_hooks{services::spawn_after_exit, exit_host}));
  add(std::make_unique<services::dialog_service>(*dialogs_, scope_, *pool_, settings_.product_name));
  add(std::make_unique<services::fs_service>(
      scope_, *pool_, services::fs_service::default_max_chunk,
      [bridge = bridge_.get()](std::string path, std::uint64_t input, services::reply_fn reply) {
        bridge->hand_files({std::move(path)}, input, std::move(reply));
      }));

  services::updater_settings updates;
  updates.endpoint = settings_.update_endpoint;
  updates.public_key = settings_.update_public_key;
  updates.current_version = settings_.version;
  updates.transfer.https_only = !settings_.update_plain_http;
  updates.transfer.user_agent = user_agent;
  add(std::make_unique<services::updater_service>(updates, services::process_hooks{services::spawn_detached, exit_host},
                                                  *pool_, *bridge_));
}

void composition::on_handover(const std::optional<std::string>& link) {
  // Nothing happens without a link, or before the deep-links service has been registered.
  if (link && deep_links_ != nullptr && deep_links_->open(*link)) log("opened a link handed over by a second start");
}

void composition::remove_spooled_bodies() {
  if (spool_) spool_->remove_all();
}

void composition::open_external(const std::string& url) {
  auto started = services::spawn_process("xdg-open", {url});
  // Reaping on the pool collects the child's exit status without blocking the caller.
  if (started) pool_->submit([pid = *started] { services::reap(pid); });
}

void composition::start_main_thread(std::function<void(std::function<void()>)> post, std::function<void(int)> end) {
  // The queue is swapped out under the lock and forwarded outside it, so a forwarded task that
  // calls post cannot block on mutex_.
  std::vector<std::function<void()>> early;
  {
    std::lock_guard lock(mutex_);
    post_ = std::move(post);
    end_ = std::move(end);
    early.swap(early_);
  }
  for (auto& task : early) post_(std::move(task));
}

void composition::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (!post_) {
    early_.push_back(std::move(task));
    return;
  }
  // Copying the hook lets the call run without holding the lock.
  auto post = post_;
  lock.unlock();
  post(std::move(task));
}

void composition::end(int code) {
  // The end hook is read inside the posted task, on the main thread, under the lock.
  post([this, code] {
    std::function<void(int)> end;
    {
      std::lock_guard lock(mutex_);
      end = end_;
    }
    if (end) end(code);
  });
}

result<void> default_setup(application&) { return success(); }

}  // namespace sorbel::app
