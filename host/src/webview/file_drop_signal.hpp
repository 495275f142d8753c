#pragma once
// What the window's drop script tells the web view about a drag of files:
// the phase, where the pointer is, and for a drop the id under which the
// page holds the dropped files until the web view reads their paths.

#include <cstdint>
#include <optional>
#include <string_view>

#include "webview/web_view.hpp"

namespace sorbel::webview {

// The page function the drop script calls, and the one that hands the held
// files over (once) by id.
inline constexpr std::string_view file_drop_binding = "__sorbelDrop";
inline constexpr std::string_view take_dropped_files = "__sorbelDropped";

struct drop_signal {
  file_drop::phase what = file_drop::phase::drop;
  std::uint64_t id = 0;  // only for a drop
  double x = 0, y = 0;
};

// The payload is {"phase": "enter"|"over"|"drop"|"leave", "x", "y", "id"}.
// Anything else is not a signal.
std::optional<drop_signal> parse_drop_signal(std::string_view payload);

// Injected into every document of the window before its own scripts.
std::string_view file_drop_script();

}  // namespace sorbel::webview
