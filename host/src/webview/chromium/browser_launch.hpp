#pragma once
// Starts the browser with the DevTools protocol on descriptors 3 (commands in)
// and 4 (replies and events out).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace sorbel::webview::chromium {

// The class part of the WM_CLASS of every window the browser makes.
inline constexpr std::string_view window_class = "Sorbel";

// The Chromium executable this build runs: $SORBEL_WEBVIEW_BROWSER when set,
// else Debian's /usr/bin/chromium.
std::string browser_path();

struct launch_options {
  std::string browser;             // the Chromium executable
  std::filesystem::path profile;   // the browser's user-data folder
  std::filesystem::path log_file;  // the browser's own output
  int width = 0, height = 0;
  std::string title;               // the window's name until the interface names it
  bool as_root = false;            // the sandbox cannot run as root
  std::string own_host = {};       // "sorbel.localhost": the host answers it, the network never does
};

// The page the window opens on: empty, in the interface's splash colour.
std::string splash_page(std::string_view title);

// Browser features switched off: each a service the browser would ask on its own,
// and BackgroundResourceFetch: with it the window's module scripts are compiled
// from source at every start, even when the service worker's cache holds their
// compiled code (the store worker's scripts use it either way).
inline constexpr std::string_view disabled_features =
    "Translate,MediaRouter,DialMediaRouteProvider,NetworkTimeServiceQuerying,AutofillServerCommunication,"
    "OptimizationHints,OptimizationHintsFetching,OptimizationGuideModelDownloading,OptimizationTargetPrediction,"
    "OptimizationGuideOnDeviceModel,CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,"
    "SafeBrowsingHashPrefixRealTimeLookups,BackgroundResourceFetch";

// An address the browser never connects to: port 1 is on its list of restricted ports.
inline constexpr std::string_view nowhere = "http://127.0.0.1:1";

// "http://sorbel.localhost" -> "sorbel.localhost": the origin without scheme and port.
std::string_view origin_host(std::string_view origin);

// The browser's command line after the program path.
std::vector<std::string> browser_arguments(const launch_options& options);

// The browser's environment: the host's own, with a UTF-8 character type
// where the host's locale is unset, C or POSIX. The browser converts file
// names through the locale, and in C it loses every name outside ASCII (a
// dropped or chosen file among them); a UTF-8 locale it was given stays.
std::vector<std::string> browser_environment(const char* const* environment);

struct browser_process {
  pid_t pid = -1;
  unique_fd to_browser;    // we write commands here
  unique_fd from_browser;  // we read replies and events here
};

// The profile's preferences with those that make the browser ask outside
// services turned off; the rest of `existing` (JSON) is kept.
std::string quiet_profile_preferences(std::string_view existing);
result<void> write_quiet_preferences(const std::filesystem::path& profile);

// Makes the profile folder and starts the browser; its standard output and
// error go to the log file.
result<browser_process> launch_browser(const launch_options& options);

// Waits for the process; its exit code, or 128 + signal.
int wait_browser(pid_t pid);

}  // namespace sorbel::webview::chromium
