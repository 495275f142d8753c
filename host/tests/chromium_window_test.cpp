// The window over a socket pair whose other end is a scripted browser on the
// same loop: what the window sends, in which order, and how it reacts.
#include "webview/chromium/chromium_window.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "webview/file_drop_signal.hpp"

namespace sorbel::webview::chromium {
namespace {

using devtools::json;

constexpr const char* origin = "http://sorbel.localhost";
constexpr const char* page_session = "S";
constexpr const char* page_target = "T";

// The browser's end of the DevTools pipe. Every command gets the reply
// `answer` gives (by default {} or what the window needs to go on); a reply
// of nullopt is held until the test sends it.
class scripted_browser {
 public:
  explicit scripted_browser(event_loop& loop) : loop_(loop) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours_.reset(fds[0]);
    theirs_.reset(fds[1]);
    fcntl(ours_.get(), F_SETFL, O_NONBLOCK);
    loop_.watch(ours_.get(), [this] { read(); });
  }
  ~scripted_browser() {
    if (ours_) loop_.unwatch(ours_.get());
  }

  unique_fd window_writes() { return unique_fd(dup(theirs_.get())); }
  unique_fd window_reads() { return std::move(theirs_); }

  void reply(const json& command, json result) {
    write({{"id", command["id"]}, {"result", std::move(result)}});
  }
  void fail(const json& command, const std::string& message) {
    write({{"id", command["id"]}, {"error", {{"code", -32000}, {"message", message}}}});
  }
  void event(const std::string& method, json params, const std::string& session = {}) {
    json message{{"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    write(message);
  }
  // The window's page target appears, as at the browser's start.
  void open_page() {
    event("Target.targetCreated", {{"targetInfo", {{"type", "page"}, {"targetId", page_target}, {"url", "about:blank"}}}});
  }

  // The browser ends: its end of the pipe closes.
  void hang_up() {
    loop_.unwatch(ours_.get());
    ours_.reset();
  }

  // Reads whatever the window has sent so far, answering it.
  void read() {
    char chunk[65536];
    for (;;) {
      const auto n = ::read(ours_.get(), chunk, sizeof chunk);
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    for (auto end = buffer_.find('\0'); end != std::string::npos; end = buffer_.find('\0')) {
      auto command = json::parse(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
      received.push_back(command);
      if (auto result = answer(command)) reply(command, *result);
      if (on_command) on_command(command);
    }
  }

  bool received_method(const std::string& method) const {
    for (const auto& c : received) {
      if (c["method"] == method) return true;
    }
    return false;
  }

  std::function<std::optional<json>(const json& command)> answer = default_answer;
  std::function<void(const json& command)> on_command;
  std::vector<json> received;

  static std::optional<json> default_answer(const json& command) {
    if (command["method"] == "Target.attachToTarget") return json{{"sessionId", page_session}};
    if (command["method"] == "Browser.getWindowForTarget") return json{{"windowId", 1}};
    return json::object();
  }

 private:
  void write(const json& message) {
    auto text = message.dump();
    text += '\0';
    ASSERT_TRUE(write_all(ours_.get(), text));
  }

  event_loop& loop_;
  unique_fd ours_, theirs_;
  std::string buffer_;
};

class chromium_window_test : public ::testing::Test {
 protected:
  chromium_window_test() {
    // A stuck conversation fails the test instead of hanging it.
    guard_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    const itimerspec in_five_seconds{{0, 0}, {5, 0}};
    timerfd_settime(guard_.get(), 0, &in_five_seconds, nullptr);
    loop_.watch(guard_.get(), [this] { loop_.quit(124); });
  }
  ~chromium_window_test() override { loop_.unwatch(guard_.get()); }

  chromium_window make_window() {
    auto writes = browser_.window_writes();
    return chromium_window(loop_, {.origin = origin, .label = "main", .width = 1200, .height = 800, .min_width = 800,
                                   .min_height = 600},
                           std::move(writes), browser_.window_reads());
  }

  event_loop loop_;
  unique_fd guard_;
  scripted_browser browser_{loop_};
};

class navigation_waits : public chromium_window_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(navigation_waits, for_every_setup_command) {
  const std::string held_method = GetParam();
  json held;
  browser_.answer = [&](const json& command) -> std::optional<json> {
    if (command["method"] == held_method && held.is_null()) {
      held = command;
      return std::nullopt;
    }
    return scripted_browser::default_answer(command);
  };
  auto window = make_window();
  bool probed = false;
  // Once the window has sent its last setup command and read every reply but
  // the held one, the probe binding fires; nothing may have navigated yet.
  const auto probe = [&](std::string_view, const call_origin&) {
    browser_.read();
    EXPECT_FALSE(browser_.received_method("Page.navigate")) << "navigated before the " << held_method << " reply";
    probed = true;
    browser_.reply(held, scripted_browser::default_answer(held).value());
  };
  browser_.on_command = [&](const json& command) {
    if (command["method"] == "Runtime.addBinding" && command["params"]["name"] == "probe") {
      browser_.event("Runtime.bindingCalled", {{"name", "probe"}, {"payload", ""}, {"executionContextId", 1}},
                     page_session);
    }
    if (command["method"] == "Page.navigate") {
      EXPECT_EQ(command["params"]["url"], "http://sorbel.localhost/");
      EXPECT_EQ(command["sessionId"], page_session);
      loop_.quit(0);
    }
  };
  window.open(
      [&] {
        window.add_init_script("first()");
        window.bind("probe", probe);
        window.navigate("http://sorbel.localhost/");
      },
      [](bool) {});
  browser_.open_page();
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_TRUE(probed);
}

INSTANTIATE_TEST_SUITE_P(setup_commands, navigation_waits,
                         ::testing::Values("Page.enable", "Runtime.enable", "Fetch.enable", "Target.setAutoAttach",
                                           "Browser.getWindowForTarget", "Page.addScriptToEvaluateOnNewDocument",
                                           "Runtime.addBinding"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (auto& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

TEST_F(chromium_window_test, a_failed_attach_closes_the_window) {
  browser_.answer = [&](const json& command) -> std::optional<json> {
    if (command["method"] == "Target.attachToTarget") {
      browser_.fail(command, "No target with given id found");
      return std::nullopt;
    }
    return json::object();
  };
  browser_.on_command = [&](const json& command) {
    if (command["method"] == "Browser.close") loop_.quit(0);
  };
  auto window = make_window();
  bool ready = false;
  window.open([&] { ready = true; }, [](bool) {});
  browser_.open_page();
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_FALSE(ready);
}

TEST_F(chromium_window_test, dropped_files_are_reported_in_the_order_they_were_dropped) {
  std::vector<json> file_infos;
  browser_.answer = [&](const json& command) -> std::optional<json> {
    const auto& method = command["method"];
    if (method == "Runtime.evaluate" && command["params"]["expression"] == "__sorbelDropped(9)") {
      return json{{"result", {{"type", "object"}, {"objectId", "list"}}}};
    }
    if (method == "Runtime.getProperties" && command["params"]["objectId"] == "list") {
      return json{{"result", json::array({{{"name", "2"}, {"value", {{"objectId", "file-2"}}}},
                                          {{"name", "0"}, {"value", {{"objectId", "file-0"}}}},
                                          {{"name", "length"}, {"value", {{"value", 3}}}},
                                          {{"name", "1"}, {"value", {{"objectId", "file-1"}}}}})}};
    }
    if (method == "DOM.getFileInfo") {
      // Answered last first, once all three have been asked for.
      file_infos.push_back(command);
      if (file_infos.size() == 3) {
        const std::map<std::string, std::string> paths{
            {"file-0", "/home/user/a.paprikarecipes"}, {"file-1", ""}, {"file-2", "/home/user/c.csv"}};
        for (auto it = file_infos.rbegin(); it != file_infos.rend(); ++it) {
          browser_.reply(*it, {{"path", paths.at((*it)["params"]["objectId"])}});
        }
      }
      return std::nullopt;
    }
    return scripted_browser::default_answer(command);
  };
  browser_.on_command = [&](const json& command) {
    if (command["method"] == "Runtime.addBinding" && command["params"]["name"] == file_drop_binding) {
      browser_.event("Runtime.executionContextCreated",
                     {{"context", {{"id", 4}, {"origin", origin}, {"auxData", {{"frameId", page_target}}}}}},
                     page_session);
      browser_.event("Runtime.bindingCalled",
                     {{"name", file_drop_binding},
                      {"payload", R"({"phase":"drop","x":5,"y":6.5,"id":9})"},
                      {"executionContextId", 4}},
                     page_session);
    }
  };
  auto window = make_window();
  std::vector<file_drop> drops;
  window.open(
      [&] {
        window.on_file_drop([&](const file_drop& drop) {
          drops.push_back(drop);
          loop_.quit(0);
        });
      },
      [](bool) {});
  browser_.open_page();
  EXPECT_EQ(loop_.run(), 0);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].what, file_drop::phase::drop);
  EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"/home/user/a.paprikarecipes", "/home/user/c.csv"}));
  EXPECT_EQ(std::make_pair(drops[0].x, drops[0].y), std::make_pair(5.0, 6.5));
}

TEST_F(chromium_window_test, a_browser_that_ends_before_its_page_opens_is_reported_as_never_opened) {
  auto window = make_window();
  std::optional<bool> opened;
  window.open([] {}, [&](bool window_opened) {
    opened = window_opened;
    loop_.quit(0);
  });
  browser_.hang_up();
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_EQ(opened, false);
}

}  // namespace
}  // namespace sorbel::webview::chromium
