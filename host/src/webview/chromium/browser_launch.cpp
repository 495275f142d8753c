#include "webview/chromium/browser_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

extern char** environ;

namespace sorbel::webview::chromium {
namespace {

struct pipe_ends {
  unique_fd read, write;
};

// A pipe whose ends sit above 4, so dup2 onto 3 and 4 always makes a fresh,
// inheritable descriptor (dup2 onto itself would keep close-on-exec).
result<pipe_ends> high_pipe() {
  const auto failed = [] { return error{error_code::io, std::string("cannot make the DevTools pipes: ") + std::strerror(errno)}; };
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) return failed();
  const unique_fd low_read(raw[0]), low_write(raw[1]);
  pipe_ends ends{unique_fd(fcntl(raw[0], F_DUPFD_CLOEXEC, 10)), unique_fd(fcntl(raw[1], F_DUPFD_CLOEXEC, 10))};
  if (!ends.read || !ends.write) return failed();
  return ends;
}

bool plain_locale(std::string_view value) { return value == "C" || value == "POSIX"; }

// Preferences the browser reads from the profile where it has no switch:
// sign-in (which asks the accounts service at start), safe-browsing lists,
// translation, spelling dictionaries and its service, address suggestions,
// link-doctor pages, prediction and page-content reporting.
constexpr const char* quiet_preferences = R"({
  "signin": {"allowed": false, "allowed_on_next_startup": false},
  "safebrowsing": {"enabled": false, "enhanced": false},
  "translate": {"enabled": false},
  "spellcheck": {"dictionaries": [], "dictionary": "", "use_spelling_service": false},
  "browser": {"enable_spellchecking": false},
  "search": {"suggest_enabled": false},
  "alternate_error_pages": {"enabled": false},
  "net": {"network_prediction_options": 2},
  "autofill": {"profile_enabled": false, "credit_card_enabled": false},
  "credentials_enable_service": false,
  "url_keyed_anonymized_data_collection": {"enabled": false},
  "privacy_sandbox": {"m1": {"topics_enabled": false, "fledge_enabled": false, "ad_measurement_enabled": false}}
})";

}  // namespace

std::string quiet_profile_preferences(std::string_view existing) {
  auto prefs = nlohmann::json::parse(existing, nullptr, false);
  if (!prefs.is_object()) prefs = nlohmann::json::object();
  prefs.merge_patch(nlohmann::json::parse(quiet_preferences));
  return prefs.dump();
}

result<void> write_quiet_preferences(const std::filesystem::path& profile) {
  const auto folder = profile / "Default";
  const auto file = folder / "Preferences";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error{error_code::io, "cannot make " + folder.string() + ": " + ec.message()};
  std::string existing;
  if (std::ifstream in(file, std::ios::binary); in) existing.assign(std::istreambuf_iterator<char>(in), {});
  // Written beside and moved over, so a browser that dies meanwhile never finds half a file.
  const auto temporary = folder / "Preferences.sorbel-new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << quiet_profile_preferences(existing);
    if (!out.flush()) return error{error_code::io, "cannot write " + temporary.string()};
  }
  std::filesystem::rename(temporary, file, ec);
  if (ec) return error{error_code::io, "cannot replace " + file.string() + ": " + ec.message()};
  return success();
}

std::vector<std::string> browser_environment(const char* const* environment) {
  std::vector<std::string> env;
  // POSIX order: LC_ALL, then LC_CTYPE, then LANG; an empty one counts as unset.
  std::string_view all, ctype, lang;
  std::size_t all_at = 0;
  for (auto* e = environment; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto value = [&](std::string_view name) {
      return entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=' ? entry.substr(name.size() + 1)
                                                                                              : std::string_view();
    };
    if (const auto v = value("LC_ALL"); !v.empty()) all = v, all_at = env.size();
    if (const auto v = value("LC_CTYPE"); !v.empty()) ctype = v;
    if (const auto v = value("LANG"); !v.empty()) lang = v;
    env.emplace_back(entry);
  }
  const auto effective = !all.empty() ? all : !ctype.empty() ? ctype : lang;
  if (!effective.empty() && !plain_locale(effective)) return env;
  if (!all.empty()) {
    env[all_at] = "LC_ALL=C.UTF-8";
  } else {
    std::erase_if(env, [](const std::string& e) { return e.starts_with("LC_CTYPE="); });
    env.emplace_back("LC_CTYPE=C.UTF-8");
  }
  return env;
}

std::string browser_path() {
  if (const char* p = std::getenv("SORBEL_WEBVIEW_BROWSER"); p != nullptr && *p != '\0') return p;
  return "/usr/bin/chromium";
}

std::string splash_page(std::string_view title) {
  // "%23" is the colour's "#": unescaped it would end the address.
  return R"(data:text/html,<html style="background:%23F2EEE5"><title>)" + std::string(title) + "</title></html>";
}

std::string_view origin_host(std::string_view origin) {
  if (const auto scheme = origin.find("://"); scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  return origin.substr(0, origin.find_first_of(":/"));
}

std::vector<std::string> browser_arguments(const launch_options& options) {
  std::vector<std::string> args{
      "--remote-debugging-pipe",
      "--user-data-dir=" + options.profile.string(),
      // Only an address Chromium takes as an app's makes an app window (no tab
      // strip, no address bar); about:blank opens a tabbed browser window.
      "--app=" + splash_page(options.title),
      "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
      "--class=" + std::string(window_class),
      "--no-first-run",
      "--no-default-browser-check",
      "--password-store=basic",
      // Nothing of the browser's own goes to its vendor or anyone else: a
      // local-first program does not tell a third party it is in use, and on
      // a network that blocks them the start would wait on their time-outs.
      // Variations, the extension and component updaters' background checks:
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-component-extensions-with-background-pages",
      "--disable-sync",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--metrics-recording-only",
      "--no-pings",
      "--no-service-autorun",
      "--disable-field-trial-config",
      "--safebrowsing-disable-auto-update",
      // Each one a service the browser would ask: translation, casting, the
      // network time, autofill's field types, page hints and models, the
      // certificate-transparency lists, feed suggestions, real-time safe browsing.
      "--disable-features=" + std::string(disabled_features),
      "--allow-browser-signin=false",
      // What no switch turns off (the component updater's on-demand installs,
      // the accounts list it reads even with sign-in off) is sent to a port
      // the browser refuses to connect to, so it fails at once, on this machine.
      "--component-updater=url-source=" + std::string(nowhere) + "/",
      "--gaia-url=" + std::string(nowhere),
      "--google-apis-url=" + std::string(nowhere),
      "--lso-url=" + std::string(nowhere),
  };
  if (!options.own_host.empty()) {
    // Every request of the origin is the host's to answer. One the browser
    // makes where no interception sees it (a service worker's update check)
    // must fail, not reach whatever listens on the loopback's port 80.
    args.emplace_back("--host-resolver-rules=MAP " + options.own_host + ":80 ~NOTFOUND");
  }
  if (options.as_root) {
    args.emplace_back("--no-sandbox");
    // Without it an info bar about the flag above covers the top of the page.
    args.emplace_back("--test-type");
  }
  return args;
}

result<browser_process> launch_browser(const launch_options& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.profile, ec);
  if (ec) {
    return error{error_code::io, "cannot make the web view's profile folder " + options.profile.string() + ": " + ec.message()};
  }
  if (auto written = write_quiet_preferences(options.profile); !written) return written.error();
  auto commands = high_pipe();
  if (!commands) return commands.error();
  auto replies = high_pipe();
  if (!replies) return replies.error();

  std::vector<std::string> argv_storage{options.browser};
  for (auto& a : browser_arguments(options)) argv_storage.push_back(std::move(a));
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_storage = browser_environment(environ);
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int command_end = commands->read.get(), reply_end = replies->write.get();

  // fork rather than posix_spawn: the browser must end with the host even when
  // the host is killed, which only the child can ask for (parent-death signal).
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return error{error_code::io, "cannot start " + options.browser + ": " + std::strerror(errno)};
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(options.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (null_in >= 0) dup2(null_in, 0);
    if (log >= 0) dup2(log, 1), dup2(log, 2);
    dup2(command_end, 3);
    dup2(reply_end, 4);
    execve(options.browser.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // A closed pipe must show up as end-of-file, not kill the host.
  signal(SIGPIPE, SIG_IGN);
  return browser_process{pid, std::move(commands->write), std::move(replies->read)};
}

int wait_browser(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace sorbel::webview::chromium
