#pragma once
// Starts the browser with the DevTools protocol on descriptors 3 (commands in)
// and 4 (replies and events out).

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorbel::webview::chromium {

struct browser_process {
  pid_t pid = -1;
  int to_browser = -1;    // we write commands here
  int from_browser = -1;  // we read replies and events here
};

// Starts `browser` with `args`; its standard output and error go to `log_file`.
// Returns an error text on failure.
std::optional<std::string> spawn_browser(const std::string& browser, const std::vector<std::string>& args,
                                         const std::filesystem::path& log_file, browser_process& out);

// Waits for the process; its exit code, or 128 + signal.
int wait_browser(pid_t pid);

}  // namespace sorbel::webview::chromium
