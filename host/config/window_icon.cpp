#include <array>
#include <cstdint>

#include "config/app_config.hpp"

namespace sorbel::config {
namespace {

// A scoop of sorbet on a cone, drawn at compile time so no image file is needed.
constexpr std::array<std::uint8_t, window_icon_size * window_icon_size * 4> draw_icon() {
  std::array<std::uint8_t, window_icon_size * window_icon_size * 4> px{};
  for (int y = 0; y < window_icon_size; ++y) {
    for (int x = 0; x < window_icon_size; ++x) {
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      const int dx = 2 * x - 15, dy = 2 * y - 12;  // scoop centre (7.5, 6), radius 6
      const bool scoop = dx * dx + dy * dy <= 144;
      const bool cone = y >= 9 && y <= 15 && (2 * x - 15) * (2 * x - 15) <= (16 - y) * (16 - y) * 1;
      if (scoop) {
        r = 0xe8, g = 0x4a, b = 0x6f, a = 0xff;
      } else if (cone) {
        r = 0xe0, g = 0xa4, b = 0x58, a = 0xff;
      }
      const auto i = static_cast<std::size_t>((y * window_icon_size + x) * 4);
      px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    }
  }
  return px;
}

constexpr auto icon = draw_icon();

}  // namespace

std::span<const std::uint8_t, window_icon_size * window_icon_size * 4> window_icon_rgba() { return icon; }

}  // namespace sorbel::config
