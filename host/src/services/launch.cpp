/*
 * Starts other programs from the host without waiting on them. spawn_process is the base the other
 * starters build on: spawn_detached drops the pid it returns, and spawn_after_exit routes a
 * program through a shell that waits for this process to end first. reap collects a child that
 * spawn_process started, and self_executable gives the path a restart passes back in.
 */
#include "services/launch.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

// The child is handed the host's current environment as is.
extern char** environ;

namespace sorbel::services {

result<pid_t> spawn_process(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_store;
  argv_store.reserve(args.size() + 1);
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers stay valid because argv_store is not changed again after this loop.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The host blocks its shutdown signals and ignores SIGPIPE for its own use;
  // a started program gets neither.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // POSIX_SPAWN_SETSID puts the child in a new session, so signals sent to the host's process
  // group or terminal do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  bool search = program.find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                  : ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // glibc's posix_spawn reports exec failures, so a started child runs the program.
  if (rc != 0) return error{error_code::io, std::strerror(rc)};
  return pid;
}

void reap(pid_t pid) {
  // Retries only on EINTR; any other failure, such as a pid that was already reaped, ends the
  // loop.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto started = spawn_process(program, args);
  if (!started) return started.error();
  return success();
}

result<void> spawn_after_exit(const std::string& program, const std::vector<std::string>& args) {
  // Checked here because after this process exits, a failed exec in the shell could no longer be
  // reported.
  if (::access(program.c_str(), X_OK) != 0) return error{error_code::io, std::strerror(errno)};
  // For program "/opt/x" with args {"--a"}, this runs sh -c script 1234 /opt/x --a, where $0 is
  // the host pid 1234 and "$@" is "/opt/x --a". kill -0 is polled every 0.1 s until that pid no
  // longer exists.
  std::vector<std::string> shell_args{"-c", "while kill -0 \"$0\" 2>/dev/null; do sleep 0.1; done; exec \"$@\"",
                                      std::to_string(::getpid()), program};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return spawn_detached("/bin/sh", shell_args);
}

std::string self_executable() {
  std::error_code ec;
  // Linux only; an empty string means the link could not be read.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace sorbel::services
