#include "webview/chromium/chromium_process.hpp"

#include <fcntl.h>
#include <spawn.h>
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, commands->read, 3);
  posix_spawn_file_actions_adddup2(&actions, replies->write, 4);

  std::vector<std::string> argv_storage{browser};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, browser.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(commands->read);
  close(replies->write);
  if (rc != 0) {
    close(commands->write);
    close(replies->read);
    return "cannot start " + browser + ": " + std::strerror(rc);
  }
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
