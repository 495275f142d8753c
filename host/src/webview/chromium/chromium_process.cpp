#include "webview/chromium/chromium_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace sorbel::webview::chromium {
namespace {

struct fd_pair {
  int read = -1, write = -1;
};

// A pipe whose ends sit above 4, so dup2 onto 3 and 4 always makes a fresh,
// inheritable descriptor (dup2 onto itself would keep close-on-exec).
std::optional<fd_pair> high_pipe() {
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) return std::nullopt;
  fd_pair p{fcntl(raw[0], F_DUPFD_CLOEXEC, 10), fcntl(raw[1], F_DUPFD_CLOEXEC, 10)};
  close(raw[0]);
  close(raw[1]);
  if (p.read < 0 || p.write < 0) {
    if (p.read >= 0) close(p.read);
    if (p.write >= 0) close(p.write);
    return std::nullopt;
  }
  return p;
}

}  // namespace

std::optional<std::string> spawn_browser(const std::string& browser, const std::vector<std::string>& args,
                                         const std::filesystem::path& log_file, browser_process& out) {
  auto commands = high_pipe();
  auto replies = high_pipe();
  if (!commands || !replies) return std::string("cannot make the DevTools pipes: ") + std::strerror(errno);

  std::vector<std::string> argv_storage{browser};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  // fork rather than posix_spawn: the browser must end with the host even when
  // the host is killed, which only the child can ask for (parent-death signal).
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(commands->read), close(commands->write), close(replies->read), close(replies->write);
    return "cannot start " + browser + ": " + std::strerror(err);
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (null_in >= 0) dup2(null_in, 0);
    if (log >= 0) dup2(log, 1), dup2(log, 2);
    dup2(commands->read, 3);
    dup2(replies->write, 4);
    execve(browser.c_str(), argv.data(), environ);
    _exit(127);
  }
  close(commands->read);
  close(replies->write);
  out = {pid, commands->write, replies->read};
  return std::nullopt;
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
