#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorbel::app {

using env_fn = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_env(const char* name);

// The per-user data folder named by the application identifier:
// $XDG_DATA_HOME/<identifier>, where an unset, empty or relative XDG_DATA_HOME
// means $HOME/.local/share. Empty when neither gives an absolute folder.
std::filesystem::path app_data_folder(std::string_view identifier, const env_fn& env = process_env);

}  // namespace sorbel::app
