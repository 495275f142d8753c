#pragma once
// Gives the browser's top-level X windows the product icon. The browser
// offers no way to name an app window's icon and sets one of its own, at
// creation and again whenever it thinks its icon changed; so the keeper
// watches the windows and puts the product icon back each time.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/event_loop.hpp"
#include "config/app_config.hpp"

namespace sorbel::webview::x11 {

// The value of _NET_WM_ICON for `images`: per image its width, height and
// then its pixels as 0xAARRGGBB, row by row from the top.
std::vector<std::uint32_t> net_wm_icon(std::span<const config::icon_image> images);

struct keeper_options {
  pid_t owner = -1;       // the windows' _NET_WM_PID
  std::string wm_class;   // and the class part of their WM_CLASS
  std::vector<std::uint32_t> icon;  // a _NET_WM_ICON value
  std::string display;    // empty: $DISPLAY
};

class window_icon_keeper {
 public:
  // Null when no X display can be reached (a session without X): the
  // windows keep the browser's icon then.
  static std::unique_ptr<window_icon_keeper> start(event_loop& loop, keeper_options options);
  ~window_icon_keeper();
  window_icon_keeper(const window_icon_keeper&) = delete;
  window_icon_keeper& operator=(const window_icon_keeper&) = delete;

  struct state;

 private:
  window_icon_keeper(event_loop& loop, std::unique_ptr<state> s);
  void on_readable();

  event_loop& loop_;
  std::unique_ptr<state> state_;
};

}  // namespace sorbel::webview::x11
