/*
 * Declares the main window's grant as constexpr tables: command lists per service, gathered into
 * seven named default sets, the commands whose url or path argument is scoped, and the HTTP allow
 * and deny patterns. All of it lives in an anonymous namespace with static storage, so the spans
 * inside permission_set and window_grant point at data that lasts as long as the program, and
 * main_window_grant is the only way to reach it.
 */
#include "config/permissions.hpp"

#include <array>

namespace sorbel::config {
namespace {

// Read-only state and event commands of the core interface, plus toggling the
// window between maximized and normal. Nothing that changes the window otherwise.
constexpr std::array core_default = {
    command_name{"app", "name"},
    command_name{"app", "version"},
    command_name{"app", "identifier"},
    command_name{"event", "listen"},
    command_name{"event", "unlisten"},
    command_name{"event", "emit"},
    command_name{"event", "emit_to"},
    command_name{"image", "new"},
    command_name{"image", "from_bytes"},
    command_name{"image", "from_path"},
    command_name{"image", "rgba"},
    command_name{"image", "size"},
    command_name{"menu", "new"},
    command_name{"menu", "append"},
    command_name{"menu", "prepend"},
    command_name{"menu", "insert"},
    command_name{"menu", "remove"},
    command_name{"menu", "items"},
    command_name{"menu", "get"},
    command_name{"menu", "popup"},
    command_name{"menu", "text"},
    command_name{"menu", "is_enabled"},
    command_name{"tray", "new"},
    command_name{"tray", "get_by_id"},
    command_name{"tray", "remove_by_id"},
    command_name{"tray", "set_icon"},
    command_name{"tray", "set_tooltip"},
    command_name{"path", "resolve_directory"},
    command_name{"path", "resolve"},
    command_name{"path", "normalize"},
    command_name{"path", "join"},
    command_name{"path", "dirname"},
    command_name{"path", "extname"},
    command_name{"path", "basename"},
    command_name{"path", "is_absolute"},
    command_name{"resources", "close"},
    command_name{"webview", "get_all_webviews"},
    command_name{"webview", "webview_position"},
    command_name{"webview", "webview_size"},
    command_name{"window", "get_all_windows"},
    command_name{"window", "scale_factor"},
    command_name{"window", "inner_position"},
    command_name{"window", "outer_position"},
    command_name{"window", "inner_size"},
    command_name{"window", "outer_size"},
    command_name{"window", "is_fullscreen"},
    command_name{"window", "is_minimized"},
    command_name{"window", "is_maximized"},
    command_name{"window", "is_focused"},
    command_name{"window", "is_decorated"},
    command_name{"window", "is_resizable"},
    command_name{"window", "is_visible"},
    command_name{"window", "title"},
    command_name{"window", "theme"},
    command_name{"window", "current_monitor"},
    command_name{"window", "primary_monitor"},
    command_name{"window", "available_monitors"},
    command_name{"window", "toggle_maximize"},
};

// Only reading the current link is granted.
constexpr std::array deep_link_default = {
    command_name{"deep-links", "get_current"},
};

constexpr std::array dialog_default = {
    command_name{"dialogs", "message"},
    command_name{"dialogs", "ask"},
    command_name{"dialogs", "confirm"},
    command_name{"dialogs", "open"},
    command_name{"dialogs", "save"},
};

// Reading, listing, testing for existence and making directories; no command here writes, removes
// or renames a file, so creating a directory is the only change a page can make.
constexpr std::array fs_default = {
    command_name{"file-system", "read_file"},
    command_name{"file-system", "read_text_file"},
    command_name{"file-system", "read_text_file_lines"},
    command_name{"file-system", "read_text_file_lines_next"},
    command_name{"file-system", "read_dir"},
    command_name{"file-system", "exists"},
    command_name{"file-system", "mkdir"},
};

// Of these, only `open` has an entry in the scoped table, checked by its url.
constexpr std::array http_default = {
    command_name{"http", "open"},
    command_name{"http", "send"},
    command_name{"http", "read_body"},
    command_name{"http", "cancel"},
    command_name{"http", "cancel_body"},
};

// Lets the page end or restart the host process.
constexpr std::array process_default = {
    command_name{"process", "exit"},
    command_name{"process", "restart"},
};

// Checking, downloading and installing updates, separately or in one step.
constexpr std::array updater_default = {
    command_name{"updater", "check"},
    command_name{"updater", "download"},
    command_name{"updater", "install"},
    command_name{"updater", "download_and_install"},
};

// Each set's name is only its label; its granted commands are the service and command pairs inside
// it.
constexpr std::array sets = {
    permission_set{"core:default", core_default},
    permission_set{"deep-link:default", deep_link_default},
    permission_set{"dialog:default", dialog_default},
    permission_set{"fs:default", fs_default},
    permission_set{"http:default", http_default},
    permission_set{"process:default", process_default},
    permission_set{"updater:default", updater_default},
};

// Every file-system command that names a path is checked against the scope,
// which is empty until the user chooses or drops a file.
constexpr std::array scoped = {
    scoped_command{{"http", "open"}, scope_kind::http_url, "url"},
    scoped_command{{"file-system", "read_file"}, scope_kind::fs_path, "path"},
    scoped_command{{"file-system", "read_text_file"}, scope_kind::fs_path, "path"},
    scoped_command{{"file-system", "read_text_file_lines"}, scope_kind::fs_path, "path"},
    scoped_command{{"file-system", "read_dir"}, scope_kind::fs_path, "path"},
    scoped_command{{"file-system", "exists"}, scope_kind::fs_path, "path"},
    scoped_command{{"file-system", "mkdir"}, scope_kind::fs_path, "path"},
};

// Any host and path under https or http; since the scheme is matched exactly, an address with any
// other scheme matches no pattern.
constexpr std::array http_allow = {
    url_pattern{"https", "*", "*"},
    url_pattern{"http", "*", "*"},
};

// The element type is spelled out because an empty brace list gives class template argument
// deduction nothing to deduce from.
constexpr std::array<url_pattern, 0> http_deny{};

// The window label "main" is the same one the compiled config gives its only window.
constexpr window_grant main_grant{"main", sets, scoped, http_allow, http_deny};

}  // namespace

// Returns a reference to a static constexpr object, valid for the whole run.
const window_grant& main_window_grant() { return main_grant; }

}  // namespace sorbel::config
