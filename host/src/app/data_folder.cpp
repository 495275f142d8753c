/*
 * Resolves the per-user data folder through an injectable environment lookup; process_env serves
 * the real environment by copying getenv's value.
 */
#include "app/data_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace sorbel::app {

std::optional<std::string> process_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

std::filesystem::path app_data_folder(std::string_view identifier, const env_fn& env) {
  std::filesystem::path base;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    base = *xdg;
  } else {
    std::filesystem::path home;
    if (auto h = env("HOME"); h && std::filesystem::path(*h).is_absolute()) {
      home = *h;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home = pw->pw_dir;
    }
    // A relative HOME falls through to the password entry, whose folder is checked here; with
    // neither absolute, the caller gets an empty path.
    if (home.empty() || !home.is_absolute()) return {};
    base = home / ".local" / "share";
  }
  // Example: with XDG_DATA_HOME unset, HOME "/home/u" and identifier "id", the result is
  // "/home/u/.local/share/id".
  return base / std::string(identifier);
}

}  // namespace sorbel::app
