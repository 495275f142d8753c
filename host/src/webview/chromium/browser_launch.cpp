#include "webview/chromium/browser_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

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
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-features=Translate,MediaRouter",
  };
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
