/*
 * Drives bridge::bridge through fake_web_view and main_queue: a page call enters through the
 * view's binding, replies queue through options.post, and only pump() evaluates them, after which
 * settlements() and deliveries() pull the settle(id,ok,value) and deliver(target,message) calls
 * out of the evaluated scripts. The fixture grants the main window, allows one chosen file and
 * registers three spy services that record calls and answer {"ran": command}. Two tables set the
 * order of the permission check and where a new window goes; the other tests cover worker-thread
 * replies, events, file drops, channels, and keeping one document's replies, events and messages
 * from the next.
 */
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "services/command_service.hpp"
#include "fake_web_view.hpp"
#include "config/permissions.hpp"

namespace sorbel {
namespace {

using services::json;
using testing::fake_web_view;
using testing::main_queue;

constexpr const char* host_origin = "http://sorbel.localhost";

// A service that records what reached it and answers {"ran": command}.
class spy_service : public services::command_service {
 public:
  // Each command gets a handler that records its name and arguments and replies at once; c is
  // copied into the handler because commands dies with the constructor.
  spy_service(std::string name, std::vector<std::string> commands) : command_service(std::move(name)) {
    for (auto& c : commands) {
      on(c, [this, c](const json& args, services::reply_fn reply) {
        calls.push_back({c, args});
        reply(json{{"ran", c}});
      });
    }
  }
  // permission_check sums these over all three spies to prove that a refused call reached none.
  std::vector<std::pair<std::string, json>> calls;
};

struct settled {
  std::uint64_t id;
  bool ok;
  json value;
};

std::vector<settled> settlements(const std::vector<std::string>& scripts) {
  // The greedy last group reaches the final parenthesis of the script, so a value containing
  // parentheses is kept whole; scripts that are not settlements are skipped.
  static const std::regex pattern(R"(settle\((\d+),(true|false),(.*)\)$)");
  std::vector<settled> out;
  for (const auto& s : scripts) {
    std::smatch m;
    // json::parse throws on a value that is not valid JSON, which fails the test.
    if (std::regex_search(s, m, pattern)) out.push_back({std::stoull(m[1]), m[2] == "true", json::parse(m[3].str())});
  }
  return out;
}

struct deliveries_of {
  std::uint64_t target;
  json message;
};

std::vector<deliveries_of> deliveries(const std::vector<std::string>& scripts) {
  // Same shape as settlements, for event and channel deliveries.
  static const std::regex pattern(R"(deliver\((\d+),(.*)\)$)");
  std::vector<deliveries_of> out;
  for (const auto& s : scripts) {
    std::smatch m;
    if (std::regex_search(s, m, pattern)) out.push_back({std::stoull(m[1]), json::parse(m[2].str())});
  }
  return out;
}

class bridge_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A per-process file name under the test temp folder; allowing it in scope_ is what lets
    // file-system reads of it pass.
    chosen_ = ::testing::TempDir() + "bridge-chosen-" + std::to_string(::getpid()) + ".txt";
    std::ofstream(chosen_) << "chosen";
    ASSERT_TRUE(scope_.allow(chosen_));
    // A fresh random key, which the page must echo in every call.
    key_ = bridge::invocation_key::generate();
    bridge::bridge_options options;
    options.host_origin = host_origin;
    options.key = key_;
    options.app_name = "Sorbel";
    options.app_version = "0.2.0";
    options.app_identifier = "app.sorbel.recipes";
    // Replies and events go through the queue, so nothing is evaluated until a test calls pump().
    options.post = [this](std::function<void()> task) { queue_.post(std::move(task)); };
    options.open_external = [this](const std::string& url) { opened_.push_back(url); };
    bridge_ = std::make_unique<bridge::bridge>(config::main_window_grant(), scope_, std::move(options));
    // Services are registered before attach, which installs the binding and the page scripts on
    // the view.
    for (auto* s : {&http_, &fs_, &updater_}) bridge_->add_service(*s);
    bridge_->attach(view_);
  }
  void TearDown() override { std::remove(chosen_.c_str()); }

  std::string key_hex() const { return key_.hex(); }

  // Origin, top-frame flag, window label and the view's current document context, the shape every
  // call carries.
  webview::call_origin main_page() const { return {host_origin, true, "main", view_.current_context}; }

  // Posts a call as the page would and returns its answers.
  std::vector<settled> post(json call, const webview::call_origin& origin) {
    view_.binding(call.dump(), origin);
    queue_.pump();
    // Only evaluated scripts that are settlements come back; deliveries are dropped here.
    return settlements(view_.take_evaluated());
  }
  std::vector<settled> post(std::string_view service, std::string_view command, json args) {
    // Builds a well-formed call from the main page with this launch's key and id 1.
    return post(json{{"key", key_hex()}, {"id", 1}, {"service", service}, {"command", command}, {"args", args}},
                main_page());
  }

  std::string chosen_;
  services::file_scope scope_;
  bridge::invocation_key key_;
  fake_web_view view_;
  main_queue queue_;
  std::vector<std::string> opened_;
  // These lists decide what is not found: updater lacks download and file-system lacks exists.
  spy_service http_{"http", {"open", "send", "read_body", "cancel", "cancel_body"}};
  spy_service fs_{"file-system", {"read_file"}};
  spy_service updater_{"updater", {"check", "download_and_install"}};
  std::unique_ptr<bridge::bridge> bridge_;
};

// One row per rule of the check: what the page sends, where from, and the outcome.
struct check_case {
  const char* rule;
  const char* service;
  const char* command;
  json args;
  const char* origin = host_origin;
  bool top_frame = true;
  const char* window = "main";
  // nullptr leaves the key field out of the call.
  const char* key = "@KEY@";  // @KEY@: this launch's key
  const char* expected_error = nullptr;  // nullptr: the service ran
};

class permission_check : public bridge_fixture, public ::testing::WithParamInterface<check_case> {};

TEST_P(permission_check, decides_in_order) {
  const auto& c = GetParam();
  json args = c.args;
  // The chosen file's path is only known at run time, so rows name it by placeholder.
  if (args.is_object() && args.contains("path") && args["path"] == "@CHOSEN@") args["path"] = chosen_;
  json call{{"id", 7}, {"service", c.service}, {"command", c.command}, {"args", args}};
  if (c.key) call["key"] = std::string(c.key) == "@KEY@" ? key_hex() : c.key;
  // The row's origin, frame flag and window, in the view's current document.
  auto answers = post(call, {c.origin, c.top_frame, c.window, view_.current_context});
  // Calls that reached any spy, whatever its service.
  const std::size_t ran = http_.calls.size() + fs_.calls.size() + updater_.calls.size();

  if (c.expected_error) {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, 7u);
    EXPECT_FALSE(answers[0].ok);
    // The error text itself is the settlement's value.
    EXPECT_EQ(answers[0].value, c.expected_error);
    EXPECT_EQ(ran, 0u) << "a refused call must not reach its service";
  } else {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok) << answers[0].value;
    // A call that passes gets the spy's own answer untouched.
    EXPECT_EQ(answers[0].value, json({{"ran", c.command}}));
    EXPECT_EQ(ran, 1u);
  }
}

// A key that is not this launch's.
const std::string other_key(32, 'a');

// The rows set the order of refusal. A wrong or missing key wins over everything, even a foreign
// origin and an unknown command. Next come origin, window and grant: another scheme, host or port,
// an empty origin, another window or an ungranted command is not allowed. A granted command with
// no service, or one its service lacks, is not found before any path is looked at. Then arguments
// must be a record, http.open needs an http or https address with a host in any case of scheme,
// and read_file only reaches files allowed in scope.
INSTANTIATE_TEST_SUITE_P(
    rules, permission_check,
    ::testing::Values(
        check_case{"https_address_of_any_host_passes", "http", "open", {{"url", "https://recipes.example/a?b=1"}}},
        check_case{"http_address_with_port_passes", "http", "open", {{"url", "http://10.0.0.7:8080/x"}}},
        check_case{"scheme_is_case_insensitive", "http", "open", {{"url", "HTTPS://EXAMPLE.COM/"}}},
        check_case{"data_address_refused", "http", "open", {{"url", "data:text/html,hi"}}, host_origin, true, "main",
                   "@KEY@", "address not allowed: data:text/html,hi"},
        check_case{"file_address_refused", "http", "open", {{"url", "file:///etc/passwd"}}, host_origin, true, "main",
                   "@KEY@", "address not allowed: file:///etc/passwd"},
        check_case{"ftp_address_refused", "http", "open", {{"url", "ftp://files.example/x"}}, host_origin, true, "main",
                   "@KEY@", "address not allowed: ftp://files.example/x"},
        check_case{"address_without_host_refused", "http", "open", {{"url", "http://"}}, host_origin, true, "main",
                   "@KEY@", "address not allowed: http://"},
        check_case{"missing_address_refused", "http", "open", json::object(), host_origin, true, "main", "@KEY@",
                   "the url argument of http.open is missing"},
        check_case{"wrong_key_refused_before_anything", "http", "open", {{"url", "https://a.example/"}}, host_origin,
                   true, "main", other_key.c_str(), "invalid invocation key"},
        check_case{"missing_key_refused", "http", "open", {{"url", "https://a.example/"}}, host_origin, true, "main",
                   nullptr, "invalid invocation key"},
        check_case{"key_checked_before_origin", "shell", "execute", json::object(), "https://evil.example", true,
                   "main", other_key.c_str(), "invalid invocation key"},
        check_case{"other_origin_refused", "http", "open", {{"url", "https://a.example/"}}, "https://evil.example",
                   true, "main", "@KEY@", "command http.open not allowed"},
        check_case{"own_host_on_other_port_refused", "http", "open", {{"url", "https://a.example/"}},
                   "http://sorbel.localhost:5173", true, "main", "@KEY@", "command http.open not allowed"},
        check_case{"own_host_over_https_refused", "http", "open", {{"url", "https://a.example/"}},
                   "https://sorbel.localhost", true, "main", "@KEY@", "command http.open not allowed"},
        check_case{"unknown_origin_refused", "updater", "check", json::object(), "", true, "main", "@KEY@",
                   "command updater.check not allowed"},
        check_case{"other_window_refused", "updater", "check", json::object(), host_origin, true, "print", "@KEY@",
                   "command updater.check not allowed"},
        check_case{"window_drag_not_granted", "window", "start_dragging", json::object(), host_origin, true, "main",
                   "@KEY@", "command window.start_dragging not allowed"},
        check_case{"window_resize_not_granted", "window", "set_size", json::object(), host_origin, true, "main",
                   "@KEY@", "command window.set_size not allowed"},
        check_case{"file_write_not_granted", "file-system", "write_file", {{"path", "@CHOSEN@"}}, host_origin, true, "main",
                   "@KEY@", "command file-system.write_file not allowed"},
        check_case{"scheme_registration_not_granted", "deep-links", "register", json::object(), host_origin, true,
                   "main", "@KEY@", "command deep-links.register not allowed"},
        check_case{"logging_not_granted", "log", "log", {{"level", 3}, {"message", "hello"}}, host_origin, true, "main",
                   "@KEY@", "command log.log not allowed"},
        check_case{"not_allowed_comes_before_not_found", "shell", "execute", json::object(), host_origin, true, "main",
                   "@KEY@", "command shell.execute not allowed"},
        check_case{"granted_but_no_service_is_not_found", "path", "join", json::object(), host_origin, true, "main",
                   "@KEY@", "command path.join not found"},
        check_case{"granted_but_service_lacks_command", "updater", "download", json::object(), host_origin, true,
                   "main", "@KEY@", "command updater.download not found"},
        check_case{"not_found_comes_before_scope", "file-system", "exists", {{"path", "/etc/passwd"}}, host_origin, true, "main",
                   "@KEY@", "command file-system.exists not found"},
        check_case{"typed_path_forbidden", "file-system", "read_file", {{"path", "/etc/passwd"}}, host_origin, true, "main",
                   "@KEY@", "forbidden path: /etc/passwd"},
        check_case{"chosen_path_passes", "file-system", "read_file", {{"path", "@CHOSEN@"}}},
        check_case{"arguments_must_be_a_record", "updater", "check", json::array({1, 2}), host_origin, true, "main",
                   "@KEY@", "the arguments of updater.check are not a record"},
        check_case{"unscoped_granted_command_runs", "updater", "check", json::object()}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(bridge_fixture, call_from_a_subframe_gets_no_answer_and_runs_nothing) {
  // With the top-frame flag false, the call is dropped without even an error reply.
  auto answers = post(json{{"key", key_hex()}, {"id", 3}, {"service", "updater"}, {"command", "check"}},
                      {host_origin, false, "main", view_.current_context});
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(updater_.calls.empty());
}

TEST_F(bridge_fixture, malformed_payloads_are_dropped) {
  // Not JSON, an array, a call without id and one with a negative id: each is ignored without any
  // reply.
  for (std::string payload : {"not json", "[1,2]", "{\"service\":\"updater\"}", "{\"id\":-1}"}) {
    view_.binding(payload, main_page());
  }
  queue_.pump();
  EXPECT_TRUE(view_.take_evaluated().empty());
  EXPECT_TRUE(updater_.calls.empty());
}

TEST_F(bridge_fixture, core_answers_app_facts_and_toggles_the_window) {
  // app and window commands are answered by the bridge itself, with no service registered for
  // them.
  auto version = post("app", "version", json::object());
  ASSERT_EQ(version.size(), 1u);
  EXPECT_EQ(version[0].value, "0.2.0");
  post("window", "toggle_maximize", json::object());
  // toggle_maximize flips the fake view's state and is_maximized reads it back.
  EXPECT_TRUE(view_.maximized);
  auto state = post("window", "is_maximized", json::object());
  EXPECT_EQ(state.at(0).value, true);
  post("window", "toggle_maximize", json::object());
  EXPECT_FALSE(view_.maximized);
}

TEST_F(bridge_fixture, replies_from_worker_threads_reach_the_page_on_the_main_thread) {
  class slow_service : public services::command_service {
   public:
    slow_service() : command_service("dialogs") {
      on("confirm", [](const services::json&, services::reply_fn reply) {
        // The reply comes from another thread and is joined before the handler returns, yet it
        // must still wait for the queue.
        std::thread([reply] { reply(json(true)); }).join();
      });
    }
  } slow;
  bridge_->add_service(slow);
  view_.binding(json{{"key", key_hex()}, {"id", 9}, {"service", "dialogs"}, {"command", "confirm"}}.dump(), main_page());
  EXPECT_TRUE(view_.take_evaluated().empty()) << "eval must wait for the main thread";
  queue_.pump();
  auto answers = settlements(view_.take_evaluated());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 9u);
  EXPECT_EQ(answers[0].value, true);
}

TEST_F(bridge_fixture, a_second_reply_to_one_call_is_dropped) {
  class twice_service : public services::command_service {
   public:
    twice_service() : command_service("dialogs") {
      on("confirm", [](const services::json&, services::reply_fn reply) {
        reply(json(true));
        // Only the first reply settles the call.
        reply(json(false));
      });
    }
  } twice;
  bridge_->add_service(twice);
  auto answers = post("dialogs", "confirm", json::object());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].value, true);
}

TEST_F(bridge_fixture, events_reach_listeners_until_they_stop) {
  // The page passes its own callback number 42 as handler; the reply carries the listener id later
  // used to unlisten.
  auto listened = post("event", "listen", {{"event", "opened-link"}, {"handler", 42}});
  ASSERT_TRUE(listened.at(0).ok);
  auto listener = listened[0].value.get<std::uint64_t>();

  // An emit from another thread is queued like replies; other-event has no listener and delivers
  // nothing.
  std::thread([&] { bridge_->emit("opened-link", json::array({"sorbel://import?url=x"})); }).join();
  bridge_->emit("other-event", json(1));
  queue_.pump();
  auto got = deliveries(view_.take_evaluated());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, 42u);
  EXPECT_EQ(got[0].message["payload"], json::array({"sorbel://import?url=x"}));
  EXPECT_EQ(got[0].message["event"], "opened-link");

  post("event", "unlisten", {{"event", "opened-link"}, {"id", listener}});
  bridge_->emit("opened-link", json::array({"sorbel://recipe"}));
  queue_.pump();
  // After unlisten the same event reaches no one.
  EXPECT_TRUE(deliveries(view_.take_evaluated()).empty());
}

TEST_F(bridge_fixture, a_dropped_file_becomes_readable_and_each_phase_is_announced) {
  const std::string dropped = ::testing::TempDir() + "bridge-dropped-" + std::to_string(::getpid()) + ".txt";
  std::ofstream(dropped) << "dropped";
  const std::string folder = ::testing::TempDir();
  // Before the drop the file is outside scope, so reading it is refused.
  ASSERT_EQ(post("file-system", "read_file", {{"path", dropped}}).at(0).value, "forbidden path: " + dropped);

  // One listener per phase, so each delivery's target shows which phase it announced.
  std::map<std::string, std::uint64_t> handlers{{"drag-enter", 11}, {"drag-over", 12}, {"drag-drop", 13}, {"drag-leave", 14}};
  for (const auto& [event, handler] : handlers) post("event", "listen", {{"event", event}, {"handler", handler}});
  using phase = webview::file_drop::phase;
  // attach installed the view's file_drop callback.
  ASSERT_TRUE(view_.file_drop);
  view_.file_drop({phase::enter, {}, 5, 6});
  view_.file_drop({phase::over, {}, 7, 8});
  view_.file_drop({phase::drop, {dropped, folder}, 9, 10});
  view_.file_drop({phase::leave, {}, 0, 0});
  queue_.pump();
  auto got = deliveries(view_.take_evaluated());
  ASSERT_EQ(got.size(), 4u);
  // enter carries an empty path list and the position, over only the position, drop both, and
  // leave no payload.
  EXPECT_EQ(got[0].target, 11u);
  EXPECT_EQ(got[0].message["payload"], (json{{"paths", json::array()}, {"position", {{"x", 5}, {"y", 6}}}}));
  EXPECT_EQ(got[1].target, 12u);
  EXPECT_EQ(got[1].message["payload"], (json{{"position", {{"x", 7}, {"y", 8}}}}));
  EXPECT_EQ(got[2].target, 13u);
  EXPECT_EQ(got[2].message["payload"], (json{{"paths", {dropped, folder}}, {"position", {{"x", 9}, {"y", 10}}}}));
  EXPECT_EQ(got[3].target, 14u);
  EXPECT_TRUE(got[3].message["payload"].is_null());

  // The drop has put the file in scope.
  auto read = post("file-system", "read_file", {{"path", dropped}});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].ok) << read[0].value;
  // A dropped folder is announced, not made readable.
  EXPECT_EQ(post("file-system", "read_file", {{"path", folder}}).at(0).value, "forbidden path: " + folder);
  std::remove(dropped.c_str());
}

// The channel id the updater was given by the last download_and_install call.
std::uint64_t given_channel(const spy_service& updater) {
  // The page's channel number goes in, and the updater receives whatever number the bridge put in
  // its place; sending to that number is how a service reaches the page's channel.
  return updater.calls.back().second.at("channel").get<std::uint64_t>();
}

TEST_F(bridge_fixture, channel_messages_go_to_their_channel) {
  // The page asks for channel 5; the spy records the arguments the bridge forwarded.
  post("updater", "download_and_install", {{"id", "u1"}, {"channel", 5}});
  bridge_->send(given_channel(updater_), json{{"event", "Started"}, {"data", {{"contentLength", 10}}}});
  queue_.pump();
  auto got = deliveries(view_.take_evaluated());
  ASSERT_EQ(got.size(), 1u);
  // Delivered under the page's own channel number 5.
  EXPECT_EQ(got[0].target, 5u);
  EXPECT_EQ(got[0].message["event"], "Started");
}

TEST_F(bridge_fixture, a_channel_is_its_documents_and_a_new_document_with_the_same_number_gets_none_of_it) {
  post("updater", "download_and_install", {{"id", "u1"}, {"channel", 1}});
  const auto old_channel = given_channel(updater_);
  view_.new_document();  // a reload while the download runs
  // Both documents use channel 1, so the updater must receive numbers the bridge can tell apart.
  post("updater", "download_and_install", {{"id", "u1"}, {"channel", 1}});  // the new page's first channel is 1 too
  const auto new_channel = given_channel(updater_);
  // Discards the scripts of the two calls above so only deliveries remain.
  view_.take_evaluated();

  bridge_->send(old_channel, json{{"event", "Progress"}, {"data", {{"chunkLength", 4}}}});
  bridge_->send(new_channel, json{{"event", "Started"}, {"data", {{"contentLength", 10}}}});
  queue_.pump();
  auto got = deliveries(view_.take_evaluated());
  ASSERT_EQ(got.size(), 1u) << "the old document's progress reached the new page";
  EXPECT_EQ(got[0].target, 1u);
  EXPECT_EQ(got[0].message["event"], "Started");

  // Sent before the change and delivered after it: dropped too.
  bridge_->send(new_channel, json{{"event", "Finished"}});
  view_.new_document();
  queue_.pump();
  EXPECT_TRUE(deliveries(view_.take_evaluated()).empty());
}

TEST_F(bridge_fixture, replies_stay_valid_json_with_invalid_utf8) {
  class bad_text : public services::command_service {
   public:
    bad_text() : command_service("dialogs") {
      // A lone 0xE9 byte is not valid UTF-8; the reply must still parse as JSON and stay a string.
      on("open", [](const services::json&, services::reply_fn reply) { reply(json(std::string("caf\xe9"))); });
    }
  } bad;
  bridge_->add_service(bad);
  auto answers = post("dialogs", "open", json::object());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].value.is_string());
}

TEST_F(bridge_fixture, page_scripts_carry_this_launch_key_and_come_first) {
  ASSERT_FALSE(view_.scripts.empty());
  // The first page script names the bridge global and embeds this launch's key and the quoted host
  // origin.
  EXPECT_NE(view_.scripts.front().find("__SORBEL_BRIDGE__"), std::string::npos);
  EXPECT_NE(view_.scripts.front().find(key_hex()), std::string::npos);
  EXPECT_NE(view_.scripts.front().find(std::string("\"") + host_origin + "\""), std::string::npos);
  // Any @ in any script counts as an unreplaced placeholder.
  for (const auto& s : view_.scripts) EXPECT_EQ(s.find('@'), std::string::npos) << "placeholder left in a script";
  EXPECT_EQ(view_.binding_name, bridge::bridge::binding_name);
  EXPECT_NE(bridge::invocation_key::generate(), bridge::invocation_key::generate());
}

struct window_case {
  const char* rule;
  const char* url;
  bool stays_in_web_view;
  bool opens_in_browser;
  const char* routed = nullptr;  // what the window is told to route to
};

class new_window_policy : public bridge_fixture, public ::testing::WithParamInterface<window_case> {};

TEST_P(new_window_policy, decides_where_a_window_opens) {
  const auto& c = GetParam();
  EXPECT_EQ(view_.new_window(c.url), !c.stays_in_web_view) << "true closes the new window";
  EXPECT_EQ(opened_.size(), c.opens_in_browser ? 1u : 0u);
  if (c.opens_in_browser) {
    EXPECT_EQ(opened_.front(), c.url);
  }
  queue_.pump();
  const auto evaluated = view_.take_evaluated();
  if (c.routed) {
    ASSERT_EQ(evaluated.size(), 1u);
    // The route reaches the page as one script assigning location.hash the quoted route.
    EXPECT_NE(evaluated.front().find(std::string("location.hash=") + c.routed), std::string::npos) << evaluated.front();
  } else {
    EXPECT_TRUE(evaluated.empty());
  }
}

// about:blank, as a print window opens, stays in the web view. Addresses of the own origin,
// default port 80 included, close the window and route the page: a hash route or path becomes the
// route, only parameters that pick a view such as recipeId and category survive, sync, mnemonic
// and import data are dropped, and the bare root routes nowhere. Quoting keeps a quote in the
// route as text. Another port and http or https sources open in the browser; javascript: and file:
// addresses go nowhere.
INSTANTIATE_TEST_SUITE_P(
    windows, new_window_policy,
    ::testing::Values(window_case{"blank_print_window_stays", "about:blank", true, false},
                      window_case{"own_origin_route_opens_in_the_window", "http://sorbel.localhost/#/recipes/r%C3%BC-1",
                                  false, false, R"("/recipes/r%C3%BC-1")"},
                      window_case{"own_origin_path_is_the_same_route", "http://sorbel.localhost/recipes?recipeId=r-1",
                                  false, false, R"("/recipes?recipeId=r-1")"},
                      window_case{"a_sync_link_from_content_is_only_its_route",
                                  "http://sorbel.localhost/#/recipes?sync=YWJhbmRvbiBhYmls&recipeId=r-2", false, false,
                                  R"("/recipes?recipeId=r-2")"},
                      window_case{"a_mnemonic_fragment_from_content_is_dropped",
                                  "http://sorbel.localhost/#/sync#mnemonic=YWJhbmRvbg==", false, false, R"("/sync")"},
                      window_case{"an_import_page_from_content_is_dropped",
                                  "http://sorbel.localhost/import?url=http%3A%2F%2F10.0.0.1%2F&mnemonic=x", false, false,
                                  R"("/import")"},
                      window_case{"only_the_parameters_that_pick_a_view_stay",
                                  "http://sorbel.localhost/#/recipes?category=Soups%20%26%20Stews&sync=x&q=1", false,
                                  false, R"("/recipes?category=Soups%20%26%20Stews")"},
                      window_case{"own_origin_root_only_closes", "http://sorbel.localhost/", false, false},
                      window_case{"own_origin_with_its_default_port", "http://sorbel.localhost:80/settings", false,
                                  false, R"("/settings")"},
                      window_case{"a_script_in_the_route_stays_text", "http://sorbel.localhost/#/x\";alert(1)//",
                                  false, false, R"("/x\";alert(1)//")"},
                      window_case{"another_port_is_not_the_origin", "http://sorbel.localhost:8080/", false, true},
                      window_case{"recipe_source_goes_to_browser", "https://recipes.example/soup", false, true},
                      window_case{"plain_http_source_goes_to_browser", "http://recipes.example/soup", false, true},
                      window_case{"script_address_dropped", "javascript:alert(1)", false, false},
                      window_case{"file_address_dropped", "file:///etc/passwd", false, false}),
    [](const auto& info) { return std::string(info.param.rule); });

// A service that answers only when the test says so, as a dialog or a body read does.
class held_service : public services::command_service {
 public:
  held_service() : command_service("dialogs") {
    // Keeps each reply function instead of calling it, so the test decides when and whether the
    // call is answered.
    on("confirm", [this](const json&, services::reply_fn reply) { held.push_back(std::move(reply)); });
  }
  std::vector<services::reply_fn> held;
};

TEST_F(bridge_fixture, a_new_document_gets_no_reply_or_event_meant_for_the_old_one) {
  held_service dialogs;
  bridge_->add_service(dialogs);
  ASSERT_TRUE(view_.new_document);
  post("event", "listen", {{"event", "opened-link"}, {"handler", 21}});
  // No answer yet, because the reply is held.
  EXPECT_TRUE(post("dialogs", "confirm", {{"message", "Keep going?"}}).empty());
  ASSERT_EQ(dialogs.held.size(), 1u);

  view_.new_document();  // F5 while the dialog is open
  // The held reply and the event were both meant for the document that is gone.
  dialogs.held[0](json(true));
  bridge_->emit("opened-link", json::array({"sorbel://recipe"}));
  queue_.pump();
  const auto late = view_.take_evaluated();
  EXPECT_TRUE(settlements(late).empty()) << "the old document's reply reached the new one";
  EXPECT_TRUE(deliveries(late).empty()) << "the old document's listener fired into the new one";

  // The new document's own calls are answered as before.
  auto answers = post("file-system", "read_file", {{"path", chosen_}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
}

TEST_F(bridge_fixture, what_is_meant_for_a_document_never_reaches_the_one_committed_before_the_host_hears_of_it) {
  held_service dialogs;
  bridge_->add_service(dialogs);
  // Old document: a listener with handler 1, channel 1 and a held dialog.
  post("event", "listen", {{"event", "opened-link"}, {"handler", 1}});
  post("updater", "download_and_install", {{"id", "u1"}, {"channel", 1}});
  const auto old_channel = given_channel(updater_);
  EXPECT_TRUE(post("dialogs", "confirm", {{"message", "Replace?"}}).empty());
  ASSERT_EQ(dialogs.held.size(), 1u);

  // The browser has committed the next document, whose callbacks and channels
  // number from 1 again; the host has not yet heard of it.
  view_.commit("document-2");
  dialogs.held[0](json(true));
  bridge_->emit("opened-link", json::array({"sorbel://import?url=https://a.example/"}));
  // Reply, event and channel message all target numbers the new document also uses.
  bridge_->send(old_channel, json{{"event", "Finished"}});
  queue_.pump();
  EXPECT_TRUE(view_.take_evaluated().empty()) << "a reply, event or message of the old document ran in the new one";

  // The new document's own call of an event: answered there, while the old listener hears nothing.
  view_.binding(json{{"key", key_hex()}, {"id", 1}, {"service", "event"}, {"command", "emit"},
                     {"args", {{"event", "opened-link"}, {"payload", "x"}}}}
                    .dump(),
                main_page());
  queue_.pump();
  const auto evaluated = view_.take_evaluated();
  // Exactly one settlement: the reply to id 1 reached the committed document.
  ASSERT_EQ(settlements(evaluated).size(), 1u);
  EXPECT_TRUE(settlements(evaluated)[0].ok);
  EXPECT_TRUE(deliveries(evaluated).empty()) << "the old document's listener heard the new one's event";
  EXPECT_FALSE(view_.lost.empty()) << "the old document's scripts were pinned to it";
}

}  // namespace
}  // namespace sorbel
