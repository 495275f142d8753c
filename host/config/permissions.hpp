#pragma once
// The main window's grant as typed data: which commands a page of the host's
// own origin may call, and which arguments the scoped ones may take.

#include <span>
#include <string_view>

namespace sorbel::config {

struct command_name {
  std::string_view service;
  std::string_view command;
};

// One service's default set: the commands it grants.
struct permission_set {
  std::string_view name;
  std::span<const command_name> commands;
};

// How a scoped command's argument is checked before the service runs.
enum class scope_kind {
  http_url,  // the `url` argument must match an allowed address pattern
  fs_path,   // the `path` argument must be inside the run-time file scope
};

struct scoped_command {
  command_name command;
  scope_kind kind;
  std::string_view argument;
};

// An address pattern: scheme matched exactly, host and path by `*` globbing.
struct url_pattern {
  std::string_view scheme;
  std::string_view host;
  std::string_view path;
};

struct window_grant {
  std::string_view window;
  std::span<const permission_set> sets;
  std::span<const scoped_command> scoped;
  std::span<const url_pattern> http_allow;
  std::span<const url_pattern> http_deny;
};

// The grant of the window `main`: the union of the seven default sets.
const window_grant& main_window_grant();

}  // namespace sorbel::config
