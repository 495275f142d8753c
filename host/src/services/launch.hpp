#pragma once
// Starting another program without waiting for it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.hpp"

namespace sorbel::services {

// Starts `program` (looked up on PATH when it has no "/") with `args` (not
// counting argv[0]) in its own session; the error text when it could not start.
// The caller that keeps running reaps the child with `reap`.
result<pid_t> spawn_process(const std::string& program, const std::vector<std::string>& args);
void reap(pid_t pid);

// For a process that is about to exit: start and leave the child to init.
result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// For a restart: checks that `program` can run, then starts a shell that waits
// for this process to end (its window and instance lock gone) and execs it.
result<void> spawn_after_exit(const std::string& program, const std::vector<std::string>& args);

// The path of the running executable.
std::string self_executable();

}  // namespace sorbel::services
