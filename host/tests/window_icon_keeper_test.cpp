// The icon keeper against a private X server, the test playing the browser:
// it makes windows, names them, and puts icons of its own on them.
#include "webview/x11/window_icon_keeper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace sorbel::webview::x11 {
namespace {

// Xvfb on a display number of its choosing.
class private_display {
 public:
  // With -displayfd 3, Xvfb writes the display number it chose, followed by a newline, to
  // descriptor 3.
  private_display() {
    int fds[2];
    // If the pipe fails or Xvfb never writes a number, name_ stays empty and keeper_test skips.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    unique_fd read_end(fds[0]), write_end(fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // dup2 clears close-on-exec on descriptor 3, so the write end survives exec while the
      // originals close.
      dup2(write_end.get(), 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      execvp(argv[0], argv.data());
      // If exec fails, the child exits with 127; the parent then reads end-of-file and name_ stays
      // empty.
      _exit(127);
    }
    // Closing the parent's copy of the write end is what lets read see end-of-file if the child
    // dies without writing.
    write_end.reset();
    std::string number;
    char c;
    while (read(read_end.get(), &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) name_ = ":" + number;
  }
  ~private_display() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

using icon_value = std::vector<std::uint32_t>;

// The browser's side: its own connection, windows and properties.
class browser_side {
 public:
  explicit browser_side(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (display.empty() || xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    icon_ = atom("_NET_WM_ICON");
    pid_ = atom("_NET_WM_PID");
  }
  ~browser_side() { xcb_disconnect(c_); }

  xcb_window_t make_window(xcb_window_t parent = XCB_WINDOW_NONE) {
    const auto w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent == XCB_WINDOW_NONE ? root_ : parent, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c_);
    return w;
  }
  void name(xcb_window_t w, std::string_view wm_class, std::uint32_t pid) {
    // WM_CLASS holds two NUL-terminated strings, instance first and class second.
    const std::string value = "instance" + std::string(1, '\0') + std::string(wm_class) + std::string(1, '\0');
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_flush(c_);
  }
  void set_icon(xcb_window_t w, const icon_value& v) {
    // This replaces the whole property; _NET_WM_ICON holds width, height and pixels for each image
    // in turn.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, icon_, XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(v.size()),
                        v.data());
    xcb_flush(c_);
  }
  void delete_icon(xcb_window_t w) {
    xcb_delete_property(c_, w, icon_);
    xcb_flush(c_);
  }
  icon_value icon(xcb_window_t w) {
    // The length argument counts 32-bit units, while the reply's value length is in bytes, hence
    // the division by 4. A missing property gives an empty vector.
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, icon_, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
    icon_value v;
    if (r && r->format == 32) {
      const auto* p = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
      v.assign(p, p + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return v;
  }

 private:
  xcb_atom_t atom(std::string_view name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const auto a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t icon_ = XCB_ATOM_NONE, pid_ = XCB_ATOM_NONE;
};

// Runs the loop until `done` holds, checking every 10 ms; false if it never
// does within a generous bound (a hung keeper, not a slow one).
bool run_until(event_loop& loop, const std::function<bool()>& done) {
  // A periodic 10 ms timer gives the loop a descriptor to wake on.
  unique_fd timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  const itimerspec every{{0, 10'000'000}, {0, 10'000'000}};
  timerfd_settime(timer.get(), 0, &every, nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  loop.watch(timer.get(), [&] {
    std::uint64_t ticks;
    // Reading drains the expiry count, so the descriptor is not readable again until the next
    // tick.
    [[maybe_unused]] auto n = read(timer.get(), &ticks, sizeof ticks);
    if (done()) loop.quit(0);
    else if (std::chrono::steady_clock::now() > end) loop.quit(1);
  });
  const int code = loop.run();
  // The watch is removed before the unique_fd closes the timer, so the loop keeps no watch on a
  // closed descriptor.
  loop.unwatch(timer.get());
  return code == 0;
}

constexpr std::uint32_t browser_pid = 4242;
constexpr std::string_view browser_class = "Sorbel";

// Two images: 1 x 1 and 2 x 2, with four distinct pixels in the larger one.
const std::uint8_t one[] = {0x11, 0x22, 0x33, 0x44};
const std::uint8_t four[] = {0xff, 0, 0, 0xff, 0, 0xff, 0, 0x80, 0, 0, 0xff, 0x01, 0xe8, 0x4a, 0x6f, 0};
const config::icon_image product[] = {{1, one}, {2, four}};

// What the browser puts on its windows itself.
const icon_value browser_icon{1, 1, 0xff00ff00};

// Each image contributes width and height, then one word per pixel. For the 1 x 1 image, the bytes
// 0x11 0x22 0x33 0x44 become 0x44112233: its fourth byte moves to the top.
TEST(net_wm_icon, each_image_is_its_size_then_its_pixels_as_argb_row_by_row) {
  EXPECT_EQ(net_wm_icon(product),
            (icon_value{1, 1, 0x44112233, 2, 2, 0xffff0000, 0x8000ff00, 0x010000ff, 0x00e84a6f}));
}

class keeper_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every keeper test is skipped when Xvfb could not be started.
    if (display_.name().empty()) GTEST_SKIP() << "Xvfb did not start";
  }
  std::unique_ptr<window_icon_keeper> start() {
    return window_icon_keeper::start(
        loop_, {.owner = browser_pid, .wm_class = std::string(browser_class), .icon = net_wm_icon(product), .display = display_.name()});
  }
  bool shows_product(xcb_window_t w) { return browser_.icon(w) == net_wm_icon(product); }

  // Members are built in declaration order, so the display exists before browser_ connects to its
  // name.
  private_display display_;
  browser_side browser_{display_.name()};
  event_loop loop_;
};

TEST_F(keeper_test, the_browsers_windows_get_the_product_icon_whenever_they_were_made_and_named) {
  // Already there when the keeper starts: a top-level window, and one a
  // window manager has put into its frame.
  const auto early = browser_.make_window();
  browser_.name(early, browser_class, browser_pid);
  browser_.set_icon(early, browser_icon);
  const auto frame = browser_.make_window();
  // framed is a child of frame, not of the root, so the keeper must look below top-level windows
  // to find it.
  const auto framed = browser_.make_window(frame);
  browser_.name(framed, browser_class, browser_pid);

  const auto keeper = start();
  ASSERT_NE(keeper, nullptr);
  // Made afterwards: named at once, or named once it exists (as the browser does).
  const auto named_at_once = browser_.make_window();
  browser_.name(named_at_once, browser_class, browser_pid);
  const auto named_later = browser_.make_window();
  // Once a window made after it has the icon, the keeper has seen it unnamed.
  const auto marker = browser_.make_window();
  browser_.name(marker, browser_class, browser_pid);
  ASSERT_TRUE(run_until(loop_, [&] { return shows_product(marker); }));
  // The browser's own icon is set before the name, so the keeper has to replace an icon that is
  // already there once the name arrives.
  browser_.set_icon(named_later, browser_icon);
  browser_.name(named_later, browser_class, browser_pid);

  ASSERT_TRUE(run_until(loop_, [&] {
    return shows_product(early) && shows_product(framed) && shows_product(named_at_once) && shows_product(named_later);
  }));
  // frame was never named, so it must get no icon.
  EXPECT_TRUE(browser_.icon(frame).empty()) << "the frame is not the browser's";
}

TEST_F(keeper_test, windows_of_another_process_or_class_keep_their_icon) {
  const auto keeper = start();
  ASSERT_NE(keeper, nullptr);
  struct other {
    std::string_view wm_class;
    std::uint32_t pid;
  };
  std::vector<xcb_window_t> others;
  // These are three near misses: the right class under another pid, another class under the right
  // pid, and a class that merely begins with ours.
  for (const auto& o : {other{browser_class, browser_pid + 1}, other{"Chromium", browser_pid}, other{"Sorbel2", browser_pid}}) {
    others.push_back(browser_.make_window());
    browser_.name(others.back(), o.wm_class, o.pid);
    browser_.set_icon(others.back(), browser_icon);
  }
  // Made last: once it has the icon, the keeper has seen the others too.
  const auto ours = browser_.make_window();
  browser_.name(ours, browser_class, browser_pid);
  ASSERT_TRUE(run_until(loop_, [&] { return shows_product(ours); }));
  for (const auto w : others) EXPECT_EQ(browser_.icon(w), browser_icon) << "window " << w;
}

TEST_F(keeper_test, the_product_icon_comes_back_after_the_browser_replaces_or_removes_it) {
  const auto keeper = start();
  ASSERT_NE(keeper, nullptr);
  const auto w = browser_.make_window();
  browser_.name(w, browser_class, browser_pid);
  ASSERT_TRUE(run_until(loop_, [&] { return shows_product(w); }));
  // Each change is tried in turn, first a replaced icon and then a removed one.
  for (const auto& change : std::vector<std::function<void()>>{[&] { browser_.set_icon(w, browser_icon); },
                                                               [&] { browser_.delete_icon(w); }}) {
    change();
    // Checking right after the change confirms it took effect, so the pass that follows shows the
    // keeper put the icon back.
    ASSERT_FALSE(shows_product(w));
    EXPECT_TRUE(run_until(loop_, [&] { return shows_product(w); }));
  }
}

}  // namespace
}  // namespace sorbel::webview::x11
