#pragma once
// The host's compiled-in configuration: nothing is read from a file at run time.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace sorbel::config {

struct package_info {
  std::string_view product_name;
  std::string_view version;
};

struct window_config {
  std::string_view label;  // the grant names the window by it
  std::string_view title;  // until the interface's document names the window
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct update_config {
  std::string_view endpoint;
  // Standard base64 of a minisign public-key file (comment line and key line).
  std::string_view public_key;
};

struct app_config {
  std::string_view identifier;
  package_info package;
  std::array<window_config, 1> windows;
  std::array<std::string_view, 1> desktop_schemes;
  update_config updater;
  // The host's own origin; local storage and the private file system belong to it.
  std::string_view origin;
};

const app_config& compiled_config();

// A square icon image: RGBA pixels, row by row from the top.
struct icon_image {
  int size = 0;
  std::span<const std::uint8_t> rgba;
};

// The product icon at every size of the bundle's icon file, smallest first;
// decoded at build time. The window shows them.
std::span<const icon_image> window_icons();

// The default window icon, the 16 x 16 one of them.
inline constexpr int window_icon_size = 16;
std::span<const std::uint8_t, window_icon_size * window_icon_size * 4> window_icon_rgba();

}  // namespace sorbel::config
