// A sorbel-relay program of its own, for tests and benches that need several
// relay processes: started with arguments, its port read from its first line.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace sorbel::relay::test {

class relay_process {
public:
  // None when it did not print its address within 10 s.
  static std::optional<relay_process> start(const std::string& binary, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    relay_process p;
    p.pid_ = pid;
    std::string line;
    char c;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && ::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (!line.starts_with("listening on ws://") || colon == std::string::npos) {
      p.kill(SIGKILL);
      return std::nullopt;
    }
    p.port_ = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    return p;
  }

  relay_process(relay_process&& o) noexcept : pid_(o.pid_), port_(o.port_) { o.pid_ = -1; }
  relay_process& operator=(relay_process&& o) noexcept {
    if (this != &o) {
      kill(SIGKILL);
      pid_ = o.pid_;
      port_ = o.port_;
      o.pid_ = -1;
    }
    return *this;
  }
  relay_process(const relay_process&) = delete;
  relay_process& operator=(const relay_process&) = delete;
  ~relay_process() { kill(SIGTERM); }

  unsigned short port() const { return port_; }
  // Sends the signal and waits for the exit.
  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  relay_process() = default;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
};

}  // namespace sorbel::relay::test
