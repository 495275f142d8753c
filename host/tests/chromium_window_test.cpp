// The window over a socket pair whose other end is a scripted browser on the
// same loop: what the window sends, in which order, and how it reacts.
#include "webview/chromium/chromium_window.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "webview/chromium/browser_launch.hpp"
#include "webview/file_drop_signal.hpp"

namespace sorbel::webview::chromium {
namespace {

using devtools::json;

// The origin the window serves and keeps its page on.
constexpr const char* origin = "http://sorbel.localhost";
// The session id the scripted browser hands out for Target.attachToTarget, through default_answer.
constexpr const char* page_session = "S";
// The target id of the window's page, announced by open_page.
constexpr const char* page_target = "T";
constexpr const char* popup = "P";  // a window the page opened
// The session id the tests give the popup when they attach it.
constexpr const char* popup_session = "PS";

// The browser's end of the DevTools pipe. Every command gets the reply
// `answer` gives (by default {} or what the window needs to go on); a reply
// of nullopt is held until the test sends it.
class scripted_browser {
 public:
  // One stream pair carries both directions: the loop reads ours_, while theirs_ goes to the
  // window, duplicated for its writes and moved for its reads.
  explicit scripted_browser(event_loop& loop) : loop_(loop) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours_.reset(fds[0]);
    theirs_.reset(fds[1]);
    // Non-blocking, so read stops at EAGAIN instead of stalling the loop it runs on.
    fcntl(ours_.get(), F_SETFL, O_NONBLOCK);
    loop_.watch(ours_.get(), [this] { read(); });
  }
  // After hang_up the descriptor is already unwatched and closed.
  ~scripted_browser() {
    if (ours_) loop_.unwatch(ours_.get());
  }

  // Must be called before window_reads, which moves theirs_ out; make_window keeps that order.
  unique_fd window_writes() { return unique_fd(dup(theirs_.get())); }
  unique_fd window_reads() { return std::move(theirs_); }

  // Echoes the command's id, which is how the window matches the reply to its command.
  void reply(const json& command, json result) {
    write({{"id", command["id"]}, {"result", std::move(result)}});
  }
  void fail(const json& command, const std::string& message) {
    write({{"id", command["id"]}, {"error", {{"code", -32000}, {"message", message}}}});
  }
  void event(const std::string& method, json params, const std::string& session = {}) {
    json message{{"method", method}, {"params", std::move(params)}};
    // Browser-level events carry no sessionId; page and popup events do.
    if (!session.empty()) message["sessionId"] = session;
    write(message);
  }
  // The window's page target appears, as at the browser's start.
  void open_page() {
    // The page the window attaches to; its targetId is page_target.
    event("Target.targetCreated", {{"targetInfo", {{"type", "page"}, {"targetId", page_target}, {"url", "about:blank"}}}});
  }

  // The browser ends: its end of the pipe closes.
  void hang_up() {
    // Unwatched before it is closed, so the loop never polls a closed descriptor; the window then
    // reads end of file.
    loop_.unwatch(ours_.get());
    ours_.reset();
  }

  // Reads whatever the window has sent so far, answering it.
  void read() {
    char chunk[65536];
    // Reads until EAGAIN or end of file, both of which return n <= 0.
    for (;;) {
      const auto n = ::read(ours_.get(), chunk, sizeof chunk);
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    // Each NUL-terminated text is one command; a partial one stays in buffer_ until its NUL
    // arrives.
    for (auto end = buffer_.find('\0'); end != std::string::npos; end = buffer_.find('\0')) {
      auto command = json::parse(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
      received.push_back(command);
      // The reply goes out before on_command runs, so a hook that quits the loop has already
      // answered. When answer returns nullopt nothing is sent, and the test replies later with
      // reply or fail.
      if (auto result = answer(command)) reply(command, *result);
      if (on_command) on_command(command);
    }
  }

  // Scans every command received so far, including those the test has not cleared.
  bool received_method(const std::string& method) const {
    for (const auto& c : received) {
      if (c["method"] == method) return true;
    }
    return false;
  }

  std::function<std::optional<json>(const json& command)> answer = default_answer;
  std::function<void(const json& command)> on_command;
  std::vector<json> received;

  // The two commands the window waits on get the values it needs: a session for attach and window
  // id 1. Every other command gets an empty object.
  static std::optional<json> default_answer(const json& command) {
    if (command["method"] == "Target.attachToTarget") return json{{"sessionId", page_session}};
    if (command["method"] == "Browser.getWindowForTarget") return json{{"windowId", 1}};
    return json::object();
  }

 private:
  void write(const json& message) {
    auto text = message.dump();
    text += '\0';
    // A failed write ends the test through ASSERT, which returns from this void helper.
    ASSERT_TRUE(write_all(ours_.get(), text));
  }

  event_loop& loop_;
  unique_fd ours_, theirs_;
  std::string buffer_;
};

class chromium_window_test : public ::testing::Test {
 protected:
  // A one-shot timer five seconds out quits the loop with 124, so every check that run returned 0
  // fails instead of hanging.
  chromium_window_test() {
    // A stuck conversation fails the test instead of hanging it.
    guard_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    // it_interval is zero, so it fires once; it_value is five seconds.
    const itimerspec in_five_seconds{{0, 0}, {5, 0}};
    timerfd_settime(guard_.get(), 0, &in_five_seconds, nullptr);
    loop_.watch(guard_.get(), [this] { loop_.quit(124); });
  }
  ~chromium_window_test() override { loop_.unwatch(guard_.get()); }

  // Takes window_writes first, since window_reads moves the shared descriptor out.
  chromium_window make_window() {
    auto writes = browser_.window_writes();
    return chromium_window(loop_, {.origin = origin, .label = "main", .width = 1200, .height = 800, .min_width = 800,
                                   .min_height = 600},
                           std::move(writes), browser_.window_reads());
  }

  event_loop loop_;
  unique_fd guard_;
  // Declared after loop_, so it is built after it and destroyed before it, and its destructor can
  // still unwatch on the loop.
  scripted_browser browser_{loop_};
};

// The parameter names the setup command whose reply is held back.
class navigation_waits : public chromium_window_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(navigation_waits, for_every_setup_command) {
  const std::string held_method = GetParam();
  json held;
  browser_.answer = [&](const json& command) -> std::optional<json> {
    // Holds only the first command with that method; later ones get default replies.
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
    // Once the held reply arrives the window may navigate, and on_command then quits the loop with
    // 0.
    browser_.reply(held, scripted_browser::default_answer(held).value());
  };
  browser_.on_command = [&](const json& command) {
    // When the window adds the probe binding, the browser acts as if the page called it in context
    // 1 of the page's session.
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
  // Announcing the page starts the window's attach and setup sequence.
  browser_.open_page();
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_TRUE(probed);
}

// Dots are replaced because test names may hold only letters, digits and underscores.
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

// A failed attach must end in Browser.close, and the ready callback must not run.
TEST_F(chromium_window_test, a_failed_attach_closes_the_window) {
  browser_.answer = [&](const json& command) -> std::optional<json> {
    if (command["method"] == "Target.attachToTarget") {
      // fail sends the error reply itself; returning nullopt keeps a second reply from going out.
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

// The drop payload names list 9. The window evaluates the page's list for it, reads the list's
// properties, asks DOM.getFileInfo for each element, and must report the paths in index order.
TEST_F(chromium_window_test, dropped_files_are_reported_in_the_order_they_were_dropped) {
  std::vector<json> file_infos;
  browser_.answer = [&](const json& command) -> std::optional<json> {
    const auto& method = command["method"];
    if (method == "Runtime.evaluate" && command["params"]["expression"] == "__sorbelDropped(9)") {
      return json{{"result", {{"type", "object"}, {"objectId", "list"}}}};
    }
    if (method == "Runtime.getProperties" && command["params"]["objectId"] == "list") {
      // Properties arrive as 2, 0, length, 1, so the order has to come from the names; length is a
      // plain value, not an object.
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
        // Replies go out in reverse, so the reported order cannot come from the order of the
        // answers.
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
      // Context 4 of the origin, in the page's frame, is announced before the binding call that
      // uses it.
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

// The browser hangs up before any page target appears, so the closed callback must report that the
// window never opened.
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

// The window once its page is under control, with a handler for new windows
// and for navigations away from the origin that records what it was asked.
class controlled_window : public chromium_window_test {
 protected:
  // Installs the handler, a server and a navigation when the window is ready, runs until
  // Page.navigate goes out, then clears received so later checks see only new commands.
  void open_and_settle(chromium_window& window, std::function<bool(std::string_view)> handler) {
    window.open(
        [&window, handler] {
          window.on_new_window(handler);
          window.serve([](const http_request&) { return http_response{200, "text/html", "<title>Sorbel App</title>", {}}; });
          window.navigate("http://sorbel.localhost/");
        },
        [](bool) {});
    // Set after open; commands are handled only while the loop runs, so none is missed.
    browser_.on_command = [&](const json& command) {
      if (command["method"] == "Page.navigate") loop_.quit(0);
    };
    browser_.open_page();
    ASSERT_EQ(loop_.run(), 0);
    browser_.received.clear();
  }

  // Runs the loop until `done` holds after a command arrives.
  void run_until(std::function<bool()> done) {
    // done is checked after each command, so the loop waits for at least one more command even if
    // it already holds.
    browser_.on_command = [&](const json&) {
      if (done()) loop_.quit(0);
    };
    ASSERT_EQ(loop_.run(), 0);
  }

  // Every address passed to the new-window handler, in order.
  std::vector<std::string> asked_;
};

// A page target with no opener is closed, and the window's own page is brought to the front in its
// session.
TEST_F(controlled_window, a_window_the_browser_opens_by_itself_is_closed_and_the_window_comes_back_to_front) {
  auto window = make_window();
  open_and_settle(window, [&](std::string_view url) {
    asked_.emplace_back(url);
    return false;  // would open inside
  });
  // Ctrl+T and Ctrl+N make page targets that no page opened.
  browser_.event("Target.targetCreated",
                 {{"targetInfo", {{"type", "page"}, {"targetId", "NEW"}, {"url", "chrome://newtab/"}}}});
  // Runs until the bring-to-front arrives, so the close before it has been received too.
  run_until([&] { return browser_.received_method("Page.bringToFront"); });
  ASSERT_GE(browser_.received.size(), 2u);
  EXPECT_EQ(browser_.received[0]["method"], "Target.closeTarget");
  EXPECT_EQ(browser_.received[0]["params"]["targetId"], "NEW");
  // The second command goes to the window's own page session.
  EXPECT_EQ(browser_.received[1]["sessionId"], page_session);
  EXPECT_TRUE(asked_.empty()) << "a window no page opened is not the page's to decide";
}

// Targets opened by the page go to the handler; where it returns true the target is closed.
TEST_F(controlled_window, a_window_the_page_opens_follows_the_handler) {
  auto window = make_window();
  open_and_settle(window, [&](std::string_view url) {
    asked_.emplace_back(url);
    // True only for secure addresses, so of the two only OUT is closed.
    return url.starts_with("https://");
  });
  for (const auto& [id, url] : {std::pair{"OWN", "http://sorbel.localhost/print"}, std::pair{"OUT", "https://example.org/"}}) {
    browser_.event("Target.targetCreated",
                   {{"targetInfo", {{"type", "page"}, {"targetId", id}, {"url", url}, {"openerId", page_target}}}});
  }
  run_until([&] { return browser_.received_method("Target.closeTarget"); });
  // Picks up commands the window sent after the loop quit.
  browser_.read();
  EXPECT_EQ(asked_, (std::vector<std::string>{"http://sorbel.localhost/print", "https://example.org/"}));
  std::vector<std::string> closed;
  for (const auto& c : browser_.received) {
    if (c["method"] == "Target.closeTarget") closed.push_back(c["params"]["targetId"]);
  }
  EXPECT_EQ(closed, std::vector<std::string>{"OUT"});
}

// Spooled files go into a page's file input: several in one command, in
// order, and the input found once per document while its object still works.
struct hand_over_case {
  const char* name;
  const char* between;  // "", "new document" or "stale object"
  // How often the input-finding expression is evaluated over both hand-overs.
  int evaluations;
  std::vector<std::string> second_into;  // objects the second hand-over's command went to
  // The result the second hand-over reports.
  bool second_handed;
};

class file_hand_over : public controlled_window, public ::testing::WithParamInterface<hand_over_case> {};

// Two hand-overs, with a new document, a stale object or a document without the input between
// them.
TEST_P(file_hand_over, finds_the_input_once_and_hands_every_file_in_one_command) {
  const auto& c = GetParam();
  auto window = make_window();
  open_and_settle(window, [](std::string_view) { return false; });
  int evaluations = 0;
  std::set<std::string> stale;
  std::vector<std::pair<json, std::string>> set;  // files, object
  browser_.answer = [&](const json& command) -> std::optional<json> {
    const auto& method = command["method"];
    if (method == "Runtime.evaluate" && command["params"]["expression"] == "input(1)") {
      ++evaluations;
      // From the second evaluation on, the answer is an object with no objectId, so the new
      // document has no input.
      if (std::string(c.between) == "no input" && evaluations > 1) return json{{"result", {{"type", "object"}}}};
      return json{{"result", {{"type", "object"}, {"objectId", "in-" + std::to_string(evaluations)}}}};
    }
    if (method == "DOM.setFileInputFiles") {
      const std::string object = command["params"]["objectId"];
      set.emplace_back(command["params"]["files"], object);
      // A stale object fails the command, and the window must find the input again.
      if (stale.count(object)) {
        browser_.fail(command, "Could not find object with given id");
        return std::nullopt;
      }
    }
    return scripted_browser::default_answer(command);
  };
  std::vector<bool> handed;
  // Runs the loop until the hand-over's callback fires.
  const auto hand = [&](std::vector<std::string> paths) {
    window.hand_files(std::move(paths), "input(1)", [&](bool ok) {
      handed.push_back(ok);
      loop_.quit(0);
    });
    ASSERT_EQ(loop_.run(), 0);
  };
  hand({"/spool/body-a", "/spool/body-b", "/spool/body-c"});
  const std::string between = c.between;
  if (between == "new document" || between == "no input") {
    // A main-frame navigation of the page announces a new document, which drops the input found
    // for the old one.
    window.on_new_document([&] { loop_.quit(0); });
    browser_.event("Page.frameNavigated", {{"frame", {{"id", page_target}, {"url", "http://sorbel.localhost/"}}}},
                   page_session);
    ASSERT_EQ(loop_.run(), 0);
  } else if (between == "stale object") {
    stale.insert("in-1");
  }
  // Cleared so that only the second hand-over's commands are counted.
  set.clear();
  hand({"/spool/body-d"});
  EXPECT_EQ(handed, (std::vector<bool>{true, c.second_handed}));
  EXPECT_EQ(evaluations, c.evaluations);
  std::vector<std::string> into;
  for (const auto& [files, object] : set) {
    EXPECT_EQ(files, json::array({"/spool/body-d"}));
    into.push_back(object);
  }
  EXPECT_EQ(into, c.second_into);
}

// same_document reuses in-1 with one evaluation. after_a_new_document evaluates again and uses
// in-2. with_a_stale_object tries in-1, fails, evaluates again and succeeds with in-2.
// into_an_input_the_new_document_lacks evaluates again, finds nothing, sends no command and
// reports false.
INSTANTIATE_TEST_SUITE_P(
    cases, file_hand_over,
    ::testing::Values(hand_over_case{"same_document", "", 1, {"in-1"}, true},
                      hand_over_case{"after_a_new_document", "new document", 2, {"in-2"}, true},
                      hand_over_case{"with_a_stale_object", "stale object", 2, {"in-1", "in-2"}, true},
                      hand_over_case{"into_an_input_the_new_document_lacks", "no input", 2, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The paths are given out of sorted order, and the single command must keep that order.
TEST_F(controlled_window, the_first_files_go_in_one_command_in_their_order) {
  auto window = make_window();
  open_and_settle(window, [](std::string_view) { return false; });
  browser_.answer = [&](const json& command) -> std::optional<json> {
    if (command["method"] == "Runtime.evaluate") return json{{"result", {{"type", "object"}, {"objectId", "in"}}}};
    return scripted_browser::default_answer(command);
  };
  std::optional<bool> handed;
  window.hand_files({"/spool/body-2", "/spool/body-10", "/spool/body-1"}, "input(7)", [&](bool ok) {
    handed = ok;
    loop_.quit(0);
  });
  ASSERT_EQ(loop_.run(), 0);
  EXPECT_EQ(handed, true);
  std::vector<json> commands;
  for (const auto& command : browser_.received) {
    if (command["method"] == "DOM.setFileInputFiles") commands.push_back(command["params"]);
  }
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["files"], json::array({"/spool/body-2", "/spool/body-10", "/spool/body-1"}));
  EXPECT_EQ(commands[0]["objectId"], "in");
}

// The browser-wide auto-attach that pauses each new target must be sent before the page navigates.
TEST_F(controlled_window, every_new_window_is_attached_paused_before_the_page_loads) {
  auto window = make_window();
  std::optional<std::size_t> watch_at, navigate_at;
  browser_.on_command = [&](const json& command) {
    // received already holds this command, so n is its 1-based position.
    const auto n = browser_.received.size();
    if (command["method"] == "Target.setAutoAttach" && !command.contains("sessionId") &&
        command["params"]["waitForDebuggerOnStart"] == true && command["params"]["autoAttach"] == true) {
      watch_at = n;
    }
    if (command["method"] == "Page.navigate") {
      navigate_at = n;
      loop_.quit(0);
    }
  };
  window.open([&] { window.navigate("http://sorbel.localhost/"); }, [](bool) {});
  browser_.open_page();
  ASSERT_EQ(loop_.run(), 0);
  ASSERT_TRUE(watch_at) << "new windows are not watched";
  EXPECT_LT(*watch_at, *navigate_at);
}

// A request as the browser reports it: the fragment apart from the address.
json split_fragment(std::string url) {
  json request{{"method", "GET"}};
  if (const auto hash = url.find('#'); hash != std::string::npos) {
    request["urlFragment"] = url.substr(hash);
    url.erase(hash);
  }
  request["url"] = url;
  return request;
}

// Another window, as the browser attaches it: paused, before its first request.
class other_window : public controlled_window {
 protected:
  // The page opens a popup, the browser attaches it paused in no session, and the loop runs until
  // the window resumes it.
  void open_with_popup(chromium_window& window) {
    open_and_settle(window, [&](std::string_view url) {
      asked_.emplace_back(url);
      // True for every address but a blank page, so a blank popup is kept.
      return url != "about:blank";
    });
    browser_.event("Target.targetCreated",
                   {{"targetInfo", {{"type", "page"}, {"targetId", popup}, {"url", ""}, {"openerId", page_target}}}});
    browser_.event("Target.attachedToTarget",
                   {{"sessionId", popup_session},
                    {"waitingForDebugger", true},
                    {"targetInfo", {{"type", "page"}, {"targetId", popup}, {"url", ""}}}});
    run_until([&] { return browser_.received_method("Runtime.runIfWaitingForDebugger"); });
  }

  std::vector<std::string> closed() const {
    std::vector<std::string> ids;
    for (const auto& c : browser_.received) {
      if (c["method"] == "Target.closeTarget") ids.push_back(c["params"]["targetId"]);
    }
    return ids;
  }
};

// In the popup's session, interception must be the first command and the resume the last; the
// patterns must cover the origin and every document.
TEST_F(other_window, is_intercepted_before_it_runs) {
  auto window = make_window();
  open_with_popup(window);
  std::vector<std::string> in_popup;
  json patterns;
  for (const auto& c : browser_.received) {
    if (c.value("sessionId", "") != popup_session) continue;
    in_popup.push_back(c["method"]);
    if (c["method"] == "Fetch.enable") patterns = c["params"]["patterns"];
  }
  ASSERT_FALSE(in_popup.empty());
  EXPECT_EQ(in_popup.front(), "Fetch.enable");
  EXPECT_EQ(in_popup.back(), "Runtime.runIfWaitingForDebugger");
  EXPECT_NE(std::find(patterns.begin(), patterns.end(), json{{"urlPattern", "http://sorbel.localhost/*"}}), patterns.end());
  EXPECT_NE(std::find(patterns.begin(), patterns.end(), json{{"urlPattern", "*"}, {"resourceType", "Document"}}),
            patterns.end());
  EXPECT_TRUE(closed().empty()) << "a blank window stays until it shows something";
}

// The browser applies interception only once it has answered Fetch.enable; a
// window or worker resumed before that would make its first request unseen.
struct held_interception_case {
  const char* name;
  const char* type;
  bool from_page_session;  // workers attach through the page's session, windows through none
};

class held_interception : public controlled_window, public ::testing::WithParamInterface<held_interception_case> {};

// Fetch.enable for the child is held without reply; no resume may go out until the test answers
// it.
TEST_P(held_interception, the_target_runs_only_after_interception_is_on) {
  const auto& c = GetParam();
  auto window = make_window();
  open_and_settle(window, [](std::string_view) { return true; });
  json held;
  browser_.answer = [&](const json& command) -> std::optional<json> {
    if (command["method"] == "Fetch.enable" && command.value("sessionId", "") == "CHILD") {
      held = command;
      return std::nullopt;
    }
    return scripted_browser::default_answer(command);
  };
  // A page also gets a targetCreated with the page as opener, so the window treats it as a popup.
  if (c.type == std::string("page")) {
    browser_.event("Target.targetCreated",
                   {{"targetInfo", {{"type", "page"}, {"targetId", "CT"}, {"url", ""}, {"openerId", page_target}}}});
  }
  browser_.event("Target.attachedToTarget",
                 {{"sessionId", "CHILD"}, {"waitingForDebugger", true},
                  {"targetInfo", {{"type", c.type}, {"targetId", "CT"}, {"url", ""}}}},
                 c.from_page_session ? page_session : "");
  // Stops once the child's Fetch.enable has arrived and is being held.
  run_until([&] { return !held.is_null(); });
  browser_.read();
  EXPECT_FALSE(browser_.received_method("Runtime.runIfWaitingForDebugger")) << "resumed before interception was on";
  browser_.reply(held, json::object());
  run_until([&] { return browser_.received_method("Runtime.runIfWaitingForDebugger"); });
  // The resume goes to the child's session.
  EXPECT_EQ(browser_.received.back().value("sessionId", ""), "CHILD");
}

// A popup attaches in no session; workers attach through the page's session.
INSTANTIATE_TEST_SUITE_P(targets, held_interception,
                         ::testing::Values(held_interception_case{"window", "page", false},
                                           held_interception_case{"worker", "worker", true},
                                           held_interception_case{"shared_worker", "shared_worker", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// When interception cannot be turned on, the popup is closed and never resumed.
TEST_F(other_window, that_cannot_be_intercepted_is_closed_without_running) {
  auto window = make_window();
  open_and_settle(window, [](std::string_view) { return false; });
  browser_.answer = [&](const json& command) -> std::optional<json> {
    if (command["method"] == "Fetch.enable" && command.value("sessionId", "") == popup_session) {
      browser_.fail(command, "No target with given id found");
      return std::nullopt;
    }
    return scripted_browser::default_answer(command);
  };
  browser_.event("Target.targetCreated",
                 {{"targetInfo", {{"type", "page"}, {"targetId", popup}, {"url", ""}, {"openerId", page_target}}}});
  browser_.event("Target.attachedToTarget",
                 {{"sessionId", popup_session}, {"waitingForDebugger", true},
                  {"targetInfo", {{"type", "page"}, {"targetId", popup}, {"url", ""}}}});
  run_until([&] { return browser_.received_method("Target.closeTarget"); });
  browser_.read();
  EXPECT_EQ(closed(), std::vector<std::string>{popup});
  EXPECT_FALSE(browser_.received_method("Runtime.runIfWaitingForDebugger"));
}

// The window's own page attach, announced in no session, must not be detached; a later target with
// no opener is still closed.
TEST_F(other_window, the_session_of_the_windows_own_page_is_left_as_it_is) {
  auto window = make_window();
  open_and_settle(window, [](std::string_view) { return true; });
  // The attach of the window's own page is announced too, in no session, like a new window's.
  browser_.event("Target.attachedToTarget",
                 {{"sessionId", page_session}, {"waitingForDebugger", false},
                  {"targetInfo", {{"type", "page"}, {"targetId", page_target}, {"url", "http://sorbel.localhost/"}}}});
  // NEW has no openerId, so it is handled like a window the browser opened by itself.
  browser_.event("Target.targetCreated", {{"targetInfo", {{"type", "page"}, {"targetId", "NEW"}, {"url", ""}}}});
  run_until([&] { return browser_.received_method("Target.closeTarget"); });
  EXPECT_FALSE(browser_.received_method("Target.detachFromTarget"));
  EXPECT_EQ(closed(), std::vector<std::string>{"NEW"});
}

// A paused request and what becomes of it: the reply, and whether its
// address went to the new-window handler (for another window: and it closed).
struct document_case {
  // The name of the parameterised case.
  const char* rule;
  const char* url;
  // The frame the request belongs to: the popup's or page's target id means its main frame, any
  // other id a sub-frame.
  const char* frame;
  const char* expected;  // the reply to the paused request
  // Whether the address went to the handler; for a popup, also whether it was closed.
  bool handed_over;
  // The paused request's resource type; documents unless given.
  const char* type = "Document";
};

class popup_requests : public other_window, public ::testing::WithParamInterface<document_case> {};

TEST_P(popup_requests, never_reach_the_network_for_the_origin) {
  const auto& c = GetParam();
  auto window = make_window();
  open_with_popup(window);
  browser_.received.clear();
  // The request is paused in the popup's session.
  browser_.event("Fetch.requestPaused",
                 {{"requestId", "R"}, {"frameId", c.frame}, {"resourceType", c.type},
                  {"request", split_fragment(c.url)}},
                 popup_session);
  run_until([&] {
    for (const auto& r : browser_.received) {
      // Waits for the reply to R, and, when a hand-over is expected, also for the popup's close.
      if (r["params"].value("requestId", "") == "R") return !c.handed_over || browser_.received_method("Target.closeTarget");
    }
    return false;
  });
  browser_.read();
  std::string reply;
  for (const auto& r : browser_.received) {
    if (r["params"].value("requestId", "") == "R") {
      reply = r["method"];
      EXPECT_EQ(r["sessionId"], popup_session);
    }
  }
  EXPECT_EQ(reply, c.expected);
  EXPECT_EQ(closed(), c.handed_over ? std::vector<std::string>{popup} : std::vector<std::string>{});
  // The main frame's address is the handler's to place (the window's router, the user's browser).
  EXPECT_EQ(asked_, c.handed_over ? std::vector<std::string>{c.url} : std::vector<std::string>{});
}

// A popup's main-frame document is refused and handed over, whether of the origin (with its
// fragment kept) or outside; a sub-frame document of the origin is refused without hand-over; a
// stylesheet of the origin is served from the origin's files; an outside image goes to the
// network.
INSTANTIATE_TEST_SUITE_P(
    rules, popup_requests,
    ::testing::Values(
        document_case{"own_page_is_refused_and_handed_to_the_window", "http://sorbel.localhost/#/recipes/1", popup,
                      "Fetch.failRequest", true},
        document_case{"outside_page_is_refused_and_handed_over", "https://example.org/", popup, "Fetch.failRequest", true},
        document_case{"own_page_in_a_frame_is_refused", "http://sorbel.localhost/", "FRAME", "Fetch.failRequest", false},
        document_case{"a_written_window_gets_the_origins_files", "http://sorbel.localhost/assets/index.css", popup,
                      "Fetch.fulfillRequest", false, "Stylesheet"},
        document_case{"outside_image_goes_on", "https://example.org/soup.jpg", popup, "Fetch.continueRequest", false,
                      "Image"}),
    [](const auto& info) { return std::string(info.param.rule); });

// A committed blank address is kept and not passed to the handler; a blob address of the origin
// fetches nothing that could be intercepted, so it is passed to the handler, which closes the
// popup.
TEST_F(other_window, is_checked_again_when_it_commits_an_address) {
  auto window = make_window();
  open_with_popup(window);
  browser_.received.clear();
  // Blank, as the page writes into it: kept. A blob of the origin needs no request: refused.
  for (const auto* url : {"about:blank", "blob:http://sorbel.localhost/7d1c"}) {
    browser_.event("Page.frameNavigated", {{"frame", {{"id", popup}, {"url", url}}}}, popup_session);
  }
  run_until([&] { return browser_.received_method("Target.closeTarget"); });
  EXPECT_EQ(asked_, std::vector<std::string>{"blob:http://sorbel.localhost/7d1c"});
  EXPECT_EQ(closed(), std::vector<std::string>{popup});
}

// For an error page, the address that failed to load is passed to the handler, not the error
// page's own.
TEST_F(other_window, that_failed_to_load_is_decided_by_the_address_it_failed) {
  auto window = make_window();
  open_with_popup(window);
  browser_.received.clear();
  browser_.event("Page.frameNavigated",
                 {{"frame", {{"id", popup}, {"url", "chrome-error://chromewebdata/"},
                             {"unreachableUrl", "http://sorbel.localhost/groceries"}}}},
                 popup_session);
  run_until([&] { return browser_.received_method("Target.closeTarget"); });
  EXPECT_EQ(asked_, std::vector<std::string>{"http://sorbel.localhost/groceries"});
}

class document_requests : public controlled_window, public ::testing::WithParamInterface<document_case> {};

// Main-frame document requests in the window: the origin is served; an outside address is aborted
// and handed over, also one whose host merely begins with the origin's host; a sub-frame may load
// outside pages.
TEST_P(document_requests, stay_on_the_origin_in_the_window) {
  const auto& c = GetParam();
  auto window = make_window();
  open_and_settle(window, [&](std::string_view url) {
    asked_.emplace_back(url);
    return true;
  });
  browser_.event("Fetch.requestPaused",
                 {{"requestId", "R"}, {"frameId", c.frame}, {"resourceType", c.type},
                  {"request", {{"url", c.url}, {"method", "GET"}}}},
                 page_session);
  run_until([&] {
    for (const auto& r : browser_.received) {
      if (r["params"].value("requestId", "") == "R") return true;
    }
    return false;
  });
  // The loop quits right after the reply to R arrives, so that reply is the last command received.
  EXPECT_EQ(browser_.received.back()["method"], c.expected);
  if (std::string(c.expected) == "Fetch.failRequest") {
    EXPECT_EQ(browser_.received.back()["params"]["errorReason"], "Aborted");
  }
  EXPECT_EQ(asked_, c.handed_over ? std::vector<std::string>{c.url} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    rules, document_requests,
    ::testing::Values(
        document_case{"own_origin_is_served", "http://sorbel.localhost/recipes", page_target, "Fetch.fulfillRequest", false},
        document_case{"outside_address_is_stopped_and_handed_over", "https://example.org/", page_target,
                      "Fetch.failRequest", true},
        document_case{"a_look_alike_host_is_not_the_origin", "http://sorbel.localhost.example.org/", page_target,
                      "Fetch.failRequest", true},
        document_case{"a_frame_may_show_an_outside_page", "https://example.org/embed", "FRAME", "Fetch.continueRequest",
                      false}),
    [](const auto& info) { return std::string(info.param.rule); });

// A service worker as the browser attaches it: paused, in no session.
struct service_worker_case {
  const char* rule;
  const char* script;
  // Whether the worker's requests are intercepted and those of the origin answered by the host.
  bool served;  // its requests of the origin are answered by the host
  const char* attached_in = "";  // the browser's session, or the page's (both attach it)
};

class service_workers : public controlled_window, public ::testing::WithParamInterface<service_worker_case> {};

// A paused service worker is either intercepted before it resumes or resumed without interception,
// depending on its script's origin.
TEST_P(service_workers, of_the_origin_are_answered_before_they_run_and_others_are_let_go) {
  const auto& c = GetParam();
  auto window = make_window();
  open_and_settle(window, [](std::string_view) { return true; });
  // An empty attached_in sends the attach in no session, as the browser does.
  browser_.event("Target.attachedToTarget",
                 {{"sessionId", "SW"}, {"waitingForDebugger", true},
                  {"targetInfo", {{"type", "service_worker"}, {"targetId", "W"}, {"url", c.script}}}},
                 c.attached_in);
  run_until([&] { return browser_.received_method("Runtime.runIfWaitingForDebugger"); });
  std::vector<std::string> in_worker;
  for (const auto& command : browser_.received) {
    if (command.value("sessionId", "") == "SW") in_worker.push_back(command["method"]);
  }
  if (!c.served) {
    // A worker from elsewhere gets only the resume in its session.
    EXPECT_EQ(in_worker, std::vector<std::string>{"Runtime.runIfWaitingForDebugger"});
    browser_.read();
    // Another site's worker is let go where the browser's session attached it; the page's keeps its own.
    EXPECT_EQ(browser_.received_method("Target.detachFromTarget"), std::string(c.attached_in).empty());
    return;
  }
  ASSERT_EQ(in_worker.size(), 2u);
  EXPECT_EQ(in_worker.front(), "Fetch.enable") << "its first fetch would reach the network";
  EXPECT_EQ(in_worker.back(), "Runtime.runIfWaitingForDebugger");
  // What it fetches: the origin's files from the host, anything else from the network.
  browser_.received.clear();
  // One request for a file of the origin and one for an outside address, both paused in the
  // worker's session.
  for (const auto& [id, url] : {std::pair{"OWN", "http://sorbel.localhost/assets/db-worker-gate-x1.js"},
                                std::pair{"OUT", "https://relay.example.org/time"}}) {
    browser_.event("Fetch.requestPaused",
                   {{"requestId", id}, {"resourceType", "Other"}, {"request", {{"url", url}, {"method", "GET"}}}}, "SW");
  }
  std::map<std::string, std::string> replies;
  run_until([&] {
    for (const auto& r : browser_.received) {
      // Keyed by requestId, so each request counts once.
      if (r.value("sessionId", "") == "SW") replies[r["params"].value("requestId", "")] = r["method"];
    }
    return replies.size() == 2;
  });
  EXPECT_EQ(replies["OWN"], "Fetch.fulfillRequest");
  EXPECT_EQ(replies["OUT"], "Fetch.continueRequest");
}

INSTANTIATE_TEST_SUITE_P(
    scripts, service_workers,
    ::testing::Values(service_worker_case{"of_the_origin", "http://sorbel.localhost/sw.js?build=0123abcd", true},
                      service_worker_case{"of_the_origin_in_the_pages_session", "http://sorbel.localhost/sw.js?build=0123abcd",
                                          true, page_session},
                      service_worker_case{"of_a_look_alike_host", "http://sorbel.localhost.example.org/sw.js", false},
                      service_worker_case{"of_another_site", "https://example.org/sw.js", false},
                      service_worker_case{"of_another_site_in_the_pages_session", "https://example.org/sw.js", false,
                                          page_session}),
    [](const auto& info) { return std::string(info.param.rule); });

struct argument_case {
  const char* rule;
  bool as_root;
  bool sandbox_off;
};

class browser_command_line : public ::testing::TestWithParam<argument_case> {};

// Running as root adds --no-sandbox together with --test-type; as a user neither flag appears.
TEST_P(browser_command_line, opens_an_app_window_and_hides_the_flag_bar_when_the_sandbox_is_off) {
  const auto args = browser_arguments({.browser = "/usr/bin/chromium", .profile = "/p", .log_file = "/l", .width = 1200,
                                       .height = 800, .title = "Sorbel", .as_root = GetParam().as_root});
  const auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  EXPECT_TRUE(has("--app=" + splash_page("Sorbel")));
  EXPECT_TRUE(has("--class=Sorbel"));
  EXPECT_EQ(has("--no-sandbox"), GetParam().sandbox_off);
  EXPECT_EQ(has("--test-type"), GetParam().sandbox_off);
}

INSTANTIATE_TEST_SUITE_P(users, browser_command_line,
                         ::testing::Values(argument_case{"root", true, true}, argument_case{"user", false, false}),
                         [](const auto& info) { return std::string(info.param.rule); });

// The written preferences keep the user's own values and set every listed setting to false.
TEST(browser_profile, preferences_turn_off_what_would_ask_outside_services_and_keep_the_rest) {
  // A profile the browser wrote before: the user's zoom and a sign-in it had allowed.
  const auto written = quiet_profile_preferences(
      R"({"partition":{"default_zoom_level":{"x":1.5}},"signin":{"allowed":true,"extra":"kept"},"safebrowsing":{"enabled":true}})");
  const auto prefs = json::parse(written);
  EXPECT_EQ(prefs["partition"]["default_zoom_level"]["x"], 1.5);
  EXPECT_EQ(prefs["signin"]["extra"], "kept");
  for (const auto* pointer : {"/signin/allowed", "/safebrowsing/enabled", "/translate/enabled", "/spellcheck/use_spelling_service",
                              "/browser/enable_spellchecking", "/search/suggest_enabled", "/alternate_error_pages/enabled"}) {
    EXPECT_EQ(prefs.at(json::json_pointer(pointer)), false) << pointer;
  }
  EXPECT_EQ(prefs["spellcheck"]["dictionaries"], json::array());
  // A file the browser left broken is replaced by the preferences alone.
  EXPECT_EQ(json::parse(quiet_profile_preferences("{\"sign")).at(json::json_pointer("/safebrowsing/enabled")), false);

  const auto args = browser_arguments({.browser = "/usr/bin/chromium", .profile = "/p", .log_file = "/l", .width = 1200,
                                       .height = 800, .title = "Sorbel"});
  const auto has = [&](std::string_view a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  for (const auto* flag : {"--disable-background-networking", "--disable-component-update", "--disable-domain-reliability",
                           "--disable-sync", "--no-pings", "--allow-browser-signin=false"}) {
    EXPECT_TRUE(has(flag)) << flag;
  }
  // Only one of each: the browser would take the last and drop the rest.
  EXPECT_EQ(std::count_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--disable-features="); }), 1);
  EXPECT_TRUE(has(std::string("--gaia-url=") + std::string(nowhere)));
}

// The host resolver maps the own host on port 80 to NOTFOUND, so a request that escapes
// interception fails instead of reaching the network. origin_host drops scheme, port and path, and
// takes a bare host as it is.
TEST(browser_command_line_origin, no_request_of_the_origin_that_escapes_interception_reaches_the_network) {
  const auto args = browser_arguments({.browser = "/usr/bin/chromium", .profile = "/p", .log_file = "/l", .width = 1200,
                                       .height = 800, .title = "Sorbel", .own_host = "sorbel.localhost"});
  EXPECT_NE(std::find(args.begin(), args.end(), "--host-resolver-rules=MAP sorbel.localhost:80 ~NOTFOUND"), args.end());
  for (const auto& [origin, host] : {std::pair{"http://sorbel.localhost", "sorbel.localhost"},
                                     std::pair{"http://sorbel.localhost:8080", "sorbel.localhost"},
                                     std::pair{"https://a.localhost/", "a.localhost"}, std::pair{"b.localhost", "b.localhost"}}) {
    EXPECT_EQ(origin_host(origin), host) << origin;
  }
}

struct environment_case {
  const char* rule;
  std::vector<std::string> given;
  // The browser's environment, in the given order with additions at the end.
  std::vector<std::string> expected;  // the browser's, in order
};

class browser_locale : public ::testing::TestWithParam<environment_case> {};

// The list ends in a null pointer, like environ.
TEST_P(browser_locale, is_utf8_unless_the_user_chose_one) {
  std::vector<const char*> env;
  for (const auto& e : GetParam().given) env.push_back(e.c_str());
  env.push_back(nullptr);
  EXPECT_EQ(browser_environment(env.data()), GetParam().expected);
}

// Without a UTF-8 choice, LC_CTYPE=C.UTF-8 is appended; a C or POSIX LC_CTYPE is replaced in
// place; a C LC_ALL becomes C.UTF-8; an empty LC_ALL counts as unset; any locale that names a
// charset is kept; only exact variable names count.
INSTANTIATE_TEST_SUITE_P(
    locales, browser_locale,
    ::testing::Values(
        environment_case{"none", {"PATH=/bin", "HOME=/h"}, {"PATH=/bin", "HOME=/h", "LC_CTYPE=C.UTF-8"}},
        environment_case{"lang_c", {"LANG=C", "PATH=/bin"}, {"LANG=C", "PATH=/bin", "LC_CTYPE=C.UTF-8"}},
        environment_case{"ctype_posix_replaced", {"LC_CTYPE=POSIX", "LANG=de_DE.UTF-8"}, {"LANG=de_DE.UTF-8", "LC_CTYPE=C.UTF-8"}},
        environment_case{"all_c_overrides_the_rest", {"LC_ALL=C", "LANG=en_GB.UTF-8"}, {"LC_ALL=C.UTF-8", "LANG=en_GB.UTF-8"}},
        environment_case{"empty_all_is_unset", {"LC_ALL=", "LANG=POSIX"}, {"LC_ALL=", "LANG=POSIX", "LC_CTYPE=C.UTF-8"}},
        environment_case{"lang_utf8_kept", {"LANG=en_US.UTF-8"}, {"LANG=en_US.UTF-8"}},
        environment_case{"ctype_over_plain_lang_kept", {"LANG=C", "LC_CTYPE=fr_FR.UTF-8"}, {"LANG=C", "LC_CTYPE=fr_FR.UTF-8"}},
        environment_case{"another_charset_chosen_kept", {"LC_ALL=de_DE.ISO-8859-1"}, {"LC_ALL=de_DE.ISO-8859-1"}},
        environment_case{"a_longer_name_is_no_locale", {"LANGUAGE=de", "LC_ALLX=C"}, {"LANGUAGE=de", "LC_ALLX=C", "LC_CTYPE=C.UTF-8"}}),
    [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace sorbel::webview::chromium
