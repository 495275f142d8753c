#include "app/run.hpp"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/builder.hpp"
#include "app/compose.hpp"
#include "app/context.hpp"
#include "app/data_folder.hpp"
#include "app/fatal.hpp"
#include "app/single_instance.hpp"
#include "base/event_loop.hpp"
#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "gtk/runtime_dialog.hpp"
#include "services/deep_links.hpp"
#include "webview/chromium/browser_launch.hpp"
#include "webview/chromium/chromium_window.hpp"
#include "webview/x11/window_icon_keeper.hpp"

namespace sorbel::app {

std::vector<std::string> command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

namespace {

// SIGINT, SIGTERM and SIGHUP close the window as the user would.
sigset_t shutdown_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Blocked before any thread starts, since threads inherit the mask: a signal
// that reached a thread not blocking it would end the host at once, leaving
// the browser to shut down on its own.
void block_shutdown_signals() {
  const auto set = shutdown_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int signal_descriptor() {
  const auto set = shutdown_signals();
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

[[noreturn]] void run_application(application& app, composition& host, instance_lock& lock,
                                  const std::filesystem::path& data) {
  const auto& config = *app.context().config;
  const auto& window = config.windows[0];
  const auto browser = webview::chromium::browser_path();
  if (access(browser.c_str(), X_OK) != 0) {
    // Nothing to close yet: a shutdown signal may end the host during the dialog.
    const auto set = shutdown_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    gtk::show_missing_runtime_dialog(browser);
    fatal("Failed to setup app: the web view runtime was not found at " + browser);
  }

  auto process = webview::chromium::launch_browser({.browser = browser,
                                                    .profile = data / "web-view",
                                                    .log_file = data / "web-view.log",
                                                    .width = window.width,
                                                    .height = window.height,
                                                    .title = std::string(window.title),
                                                    .as_root = geteuid() == 0,
                                                    .own_host = std::string(webview::chromium::origin_host(config.origin))});
  if (!process) fatal("Failed to setup app: " + process.error().message);

  event_loop loop;
  // The browser names its windows' icon itself; the product's is put in its place.
  const auto icon_keeper = webview::x11::window_icon_keeper::start(
      loop, {.owner = process->pid,
             .wm_class = std::string(webview::chromium::window_class),
             .icon = webview::x11::net_wm_icon(app.context().window_icons),
             .display = {}});
  const char* console = std::getenv("SORBEL_LOG_CONSOLE");
  webview::chromium::chromium_window view(
      loop,
      {.origin = std::string(config.origin),
       .label = std::string(window.label),
       .width = window.width,
       .height = window.height,
       .min_width = window.min_width,
       .min_height = window.min_height,
       .forward_console = console != nullptr && *console != '\0' && std::string_view(console) != "0"},
      std::move(process->to_browser), std::move(process->from_browser));

  // A restart, an update install or the page's exit ends the host with its own
  // code, once the browser has closed the window.
  std::optional<int> requested_exit;
  host.start_main_thread([&loop](std::function<void()> task) { loop.post(std::move(task)); },
                         [&](int code) {
                           requested_exit = code;
                           view.close();
                         });

  const auto on_ready = [&] {
    host.bridge().attach(view);
    if (auto ready = app.on_window_ready(view); !ready) {
      view.close();
      fatal("Failed to setup app: " + ready.error().message);
    }
  };
  const auto on_closed = [&, pid = process->pid](bool window_opened) {
    const int code = webview::chromium::wait_browser(pid);
    if (!window_opened) {
      fatal("Failed to setup app: the web view ended before its window opened (exit code " + std::to_string(code) +
            "; see " + (data / "web-view.log").string() + ")");
    }
    if (code != 0) log("the web view ended with code " + std::to_string(code));
    loop.quit(requested_exit ? *requested_exit : code == 0 ? 0 : 1);
  };
  view.open(on_ready, on_closed);

  loop.watch(lock.handover_fd(), [&] {
    for (const auto& h : lock.read_handovers()) {
      host.on_handover(h.link);
      view.bring_to_front();
    }
  });
  const unique_fd signals(signal_descriptor());
  if (signals) {
    loop.watch(signals.get(), [&] {
      signalfd_siginfo info;
      while (read(signals.get(), &info, sizeof info) == sizeof info) {
      }
      view.close();
    });
  }
  const int code = loop.run();
  host.remove_spooled_bodies();
  std::exit(code);
}

}  // namespace

void run() {
  const auto& config = config::compiled_config();
  run({std::string(config.updater.endpoint), std::string(config.updater.public_key), false});
}

void run(const update_source& updates) {
  block_shutdown_signals();
  // 1-4: builder with a fresh key, the six services in order, the setup hook;
  // the command handler stays the builder's own.
  app_builder builder(invocation_key::generate());
  auto args = command_line();
  if (!args.empty()) args.erase(args.begin());
  const auto& config = config::compiled_config();
  composition host({.origin = std::string(config.origin),
                    .product_name = std::string(config.package.product_name),
                    .version = std::string(config.package.version),
                    .identifier = std::string(config.identifier),
                    .update_endpoint = updates.endpoint,
                    .update_public_key = updates.public_key,
                    .update_plain_http = updates.plain_http,
                    // A restart runs without the start link, whose import the page has had.
                    .args = services::link_from_args(args, config.desktop_schemes) ? std::vector<std::string>{} : args,
                    .key = builder.key()});
  host.register_services(builder);
  builder.setup(default_setup);

  // 5-6: the context on its own thread, joined at once.
  auto context = build_context_on_thread(assets::embedded_web_files(), generated_context);

  // 7: build and run. A second start hands its link to the running host.
  const auto data = app_data_folder(context.config->identifier);
  if (data.empty()) fatal("error while running the application: no home folder for the data of " +
                          std::string(context.config->identifier));
  auto lock = instance_lock::acquire(data);
  if (!lock) fatal("error while running the application: " + lock.error().message);
  if (!*lock) {
    const auto& schemes = context.config->desktop_schemes;
    const auto link = services::link_from_args(args, schemes);
    if (auto sent = hand_over(data, {link}); !sent) fatal("error while running the application: " + sent.error().message);
    std::exit(0);
  }

  auto app = std::move(builder).build(std::move(context), std::move(args));
  run_application(*app, host, **lock, data);
}

}  // namespace sorbel::app
