/*
 * Tests several host services through their call interface with injected hooks and scripted back
 * ends. These cover restarting and exiting the process, spawning programs, file dialogs,
 * semantic-version ordering and base64. The process service takes a spawn hook and an exit hook,
 * so restart and exit are recorded rather than performed. The dialog service runs back-end calls
 * on a two-thread pool and adds chosen files to a file scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <unistd.h>

#include "services/bytes.hpp"
#include "call.hpp"
#include "services/dialogs.hpp"
#include "services/launch.hpp"
#include "services/process_service.hpp"
#include "services/semver.hpp"

namespace sorbel {
namespace {

using namespace std::chrono_literals;
using services::json;
using testing::call;
using testing::error_text;
using testing::ok_value;

TEST(process_service, restart_starts_the_same_program_with_the_same_arguments_then_exits_zero) {
  std::vector<std::string> started;
  std::optional<int> exit_code;
  // The service keeps its own program path and arguments and passes them unchanged to the spawn
  // hook when asked to restart.
  services::process_service service("/opt/sorbel/sorbel", {"sorbel://recipe"},
                                    {[&](const std::string& program, const std::vector<std::string>& args) {
                                       started.push_back(program);
                                       started.insert(started.end(), args.begin(), args.end());
                                       return success();
                                     },
                                     [&](int code) { exit_code = code; }});
  // The 100 ms limit gives up on a reply; the spawn and exit hooks must already have run by then.
  auto reply = call(service, "restart", json::object(), 100ms);
  EXPECT_FALSE(reply.has_value()) << "a restart never answers";
  EXPECT_EQ(started, (std::vector<std::string>{"/opt/sorbel/sorbel", "sorbel://recipe"}));
  EXPECT_EQ(exit_code, 0);
}

TEST(process_service, a_restart_that_cannot_start_keeps_running_and_fails) {
  std::optional<int> exit_code;
  // The real spawner is used, so the missing path fails with the system's error text, and the exit
  // hook must stay uncalled.
  services::process_service service(
      "/nonexistent/sorbel", {}, {services::spawn_detached, [&](int code) { exit_code = code; }});
  auto reply = call(service, "restart", json::object());
  EXPECT_EQ(error_text(reply), "failed to restart: No such file or directory");
  EXPECT_FALSE(exit_code.has_value());
}

TEST(process_service, exit_passes_the_code_on) {
  std::optional<int> exit_code;
  services::process_service service("/x", {}, {services::spawn_detached, [&](int code) { exit_code = code; }});
  // The reply is not needed; the 50 ms wait gives the exit hook time to receive code 3.
  call(service, "exit", {{"code", 3}}, 50ms);
  EXPECT_EQ(exit_code, 3);
}

TEST(launch, spawn_reports_a_started_program_and_a_missing_one) {
  // "true" is given without a path, so it has to be found by name. The child is reaped right away
  // so that it does not linger after the test.
  auto started = services::spawn_process("true", {});
  ASSERT_TRUE(started);
  services::reap(*started);
  // The error message is the bare system text; the service above adds the "failed to restart: "
  // prefix.
  const auto missing = services::spawn_process("/nonexistent/program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

// Records what the service asks for and answers from fields that the test sets. message() blocks
// until release is fulfilled, which stands in for a box the user has not closed yet.
class scripted_dialogs : public services::dialog_backend {
 public:
  std::optional<std::string> open_file(const std::string& title, const std::vector<services::file_filter>& filters) override {
    seen_title = title;
    seen_filters = filters;
    return choice;
  }
  void message(const std::string&, const std::string& text) override {
    // A promise hands out its future only once, so message() can run only once per fixture; a
    // second call would throw future_error.
    release.get_future().wait();  // the user has not closed the box yet
    shown = text;
  }
  bool confirm(const std::string&, const std::string& text) override {
    shown = text;
    return answer;
  }
  std::optional<std::string> choice;
  bool answer = false;
  std::promise<void> release;
  std::string seen_title, shown;
  std::vector<services::file_filter> seen_filters;
};

class dialog_service_test : public ::testing::Test {
 protected:
  // Unblocks a message() call that may still be waiting on a pool thread, so the pool can shut
  // down. If the test has already fulfilled the promise, set_value throws future_error, and that
  // is ignored here.
  void TearDown() override {
    try {
      backend_.release.set_value();
    } catch (const std::future_error&) {
    }
  }
  scripted_dialogs backend_;
  services::file_scope scope_;
  services::task_pool pool_{2};
  // Declared last, so it is built after and destroyed before the back end, scope and pool it uses.
  // "Sorbel" is the default title.
  services::dialog_service service_{backend_, scope_, pool_, "Sorbel"};
};

TEST_F(dialog_service_test, a_chosen_file_joins_the_file_scope) {
  // The process id in the name keeps test runs that happen at the same time from sharing the file.
  auto path = ::testing::TempDir() + "chosen-" + std::to_string(::getpid()) + ".csv";
  std::ofstream(path) << "x";
  backend_.choice = path;
  // The file is outside the scope until the dialog returns it.
  EXPECT_FALSE(scope_.allows(path));
  auto r = call(service_, "open", {{"title", "Import Recipes"}, {"multiple", false},
                                   {"filters", json::array({{{"name", "Recipes"}, {"extensions", {".paprikarecipes", "zip"}}}})}});
  ASSERT_NE(ok_value(r), nullptr) << error_text(r);
  EXPECT_EQ(*ok_value(r), path);
  EXPECT_TRUE(scope_.allows(path));
  EXPECT_EQ(backend_.seen_title, "Import Recipes");
  ASSERT_EQ(backend_.seen_filters.size(), 1u);
  // The leading dot of ".paprikarecipes" is dropped, while "zip" passes through as given.
  EXPECT_EQ(backend_.seen_filters[0].extensions, (std::vector<std::string>{"paprikarecipes", "zip"}));
  std::filesystem::remove(path);
}

TEST_F(dialog_service_test, a_cancelled_dialog_answers_null_and_opens_nothing) {
  // choice is left empty, so the back end cancels. The service answers null and, with no title
  // given, falls back to "Sorbel".
  auto r = call(service_, "open", json::object());
  ASSERT_NE(ok_value(r), nullptr);
  EXPECT_TRUE(ok_value(r)->is_null());
  EXPECT_EQ(backend_.seen_title, "Sorbel");
}

TEST_F(dialog_service_test, multiple_selection_is_refused) {
  EXPECT_EQ(error_text(call(service_, "open", {{"multiple", true}})), "only a single file can be chosen");
}

TEST_F(dialog_service_test, message_answers_before_the_box_is_closed) {
  // The reply arrives while the back end is still blocked, so shown is still empty; it is set only
  // after release.
  auto r = call(service_, "message", {{"message", "Saved"}}, 2s);
  ASSERT_NE(ok_value(r), nullptr);
  EXPECT_TRUE(backend_.shown.empty()) << "the reply must not wait for the box";
  // Lets the pool thread finish. TearDown's second set_value then throws, and that is caught.
  backend_.release.set_value();
}

TEST_F(dialog_service_test, confirm_answers_with_the_users_choice) {
  backend_.answer = true;
  EXPECT_EQ(*ok_value(call(service_, "confirm", {{"message", "Replace your data?"}})), true);
  EXPECT_EQ(backend_.shown, "Replace your data?");
  backend_.answer = false;
  EXPECT_EQ(*ok_value(call(service_, "confirm", {{"message", "Again?"}})), false);
}

struct order_case {
  const char* rule;
  const char* lower;
  const char* higher;
};

class semver_order : public ::testing::TestWithParam<order_case> {};

// Both directions are checked so that operator< and operator> agree.
TEST_P(semver_order, orders_by_precedence) {
  auto a = services::parse_semver(GetParam().lower);
  auto b = services::parse_semver(GetParam().higher);
  ASSERT_TRUE(a && b);
  EXPECT_LT(*a, *b);
  EXPECT_GT(*b, *a);
}

INSTANTIATE_TEST_SUITE_P(
    cases, semver_order,
    ::testing::Values(order_case{"patch", "0.2.0", "0.2.1"}, order_case{"numeric_not_text", "1.9.9", "1.10.0"},
                      order_case{"prerelease_before_release", "0.3.0-beta.2", "0.3.0"},
                      order_case{"numeric_prerelease_parts", "1.0.0-beta.2", "1.0.0-beta.11"},
                      order_case{"numeric_before_text_part", "1.0.0-1", "1.0.0-alpha"},
                      order_case{"longer_prerelease_after", "1.0.0-alpha", "1.0.0-alpha.1"},
                      order_case{"leading_v", "v0.2.0", "0.2.1"}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST(semver, build_metadata_does_not_count_and_bad_text_is_rejected) {
  EXPECT_EQ(*services::parse_semver("0.3.0+linux"), *services::parse_semver("0.3.0"));
  // The rejected forms include too few or too many parts, leading zeros in the core or in a
  // numeric pre-release part, a non-numeric part, empty text and an empty pre-release.
  for (const char* bad : {"0.3", "0.3.0.1", "01.2.3", "1.2.x", "", "1.2.3-", "1.2.3-01"}) {
    EXPECT_FALSE(services::parse_semver(bad).has_value()) << bad;
  }
}

TEST(base64, round_trips_every_tail_length_and_rejects_bad_text) {
  std::string bytes;
  // Lengths 0 to 69 cover all three remainders mod 3, so every padding case is round-tripped. The
  // byte values come from i*37 truncated to char.
  for (int i = 0; i < 70; ++i) {
    auto decoded = services::from_base64(services::to_base64(bytes));
    ASSERT_TRUE(decoded) << i;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << i;
    bytes.push_back(static_cast<char>(i * 37));
  }
  // Three bytes encode to exactly four characters with no padding.
  EXPECT_EQ(services::to_base64(std::string_view("\x00\x01\xff", 3)), "AAH/");
  // These are rejected: a length that is not a multiple of four, padding in the middle, a
  // character outside the alphabet and trailing whitespace.
  for (const char* bad : {"AAH", "AA=H", "A@==", "AAH/ "}) EXPECT_FALSE(services::from_base64(bad)) << bad;
}

}  // namespace
}  // namespace sorbel
