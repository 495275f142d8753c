/*
 * Tests the app layer: the builder's fixed service order and per-start invocation keys, a page's
 * binding call routed through the composition to the deep-links service, the window-ready sequence
 * with its setup hook, the thread that builds the context, fatal exits checked as death tests, and
 * tasks posted to the event loop from another thread.
 */
#include <pthread.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/builder.hpp"
#include "app/compose.hpp"
#include "app/context.hpp"
#include "app/run.hpp"
#include "base/event_loop.hpp"
#include "fake_web_view.hpp"
#include "test_support.hpp"

namespace sorbel::app {
namespace {

// Compares the exact names in registration order, so a reordered or added service fails.
TEST(app_builder, registers_the_six_services_in_their_fixed_order) {
  app_builder builder(invocation_key::generate());
  composition host({});
  host.register_services(builder);
  const std::vector<std::string_view> expected{"http", "deep-links", "process", "dialogs", "file-system", "updater"};
  EXPECT_EQ(builder.service_names(), expected);
}

// Two draws must differ, and each key prints as 32 lowercase hex characters, that is 16 bytes.
TEST(app_builder, every_start_draws_a_new_key) {
  const auto a = invocation_key::generate(), b = invocation_key::generate();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.hex().size(), 32u);
  EXPECT_EQ(a.hex().find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The command-line argument handed to build is what the deep-links service returns for
// get_current.
TEST(composition, routes_the_pages_calls_to_its_services_and_starts_deep_links_with_the_command_line) {
  const auto key = invocation_key::generate();
  app_builder builder(key);
  host_settings settings;
  settings.origin = "http://sorbel.localhost";
  settings.key = key;
  composition host(settings);
  host.register_services(builder);
  auto app = std::move(builder).build(generated_context(assets::embedded_fixture_files()), {"sorbel://recipe/1"});
  testing::main_queue queue;
  host.start_main_thread([&](std::function<void()> task) { queue.post(std::move(task)); }, [](int) {});
  testing::fake_web_view view;
  host.bridge().attach(view);
  const nlohmann::json call{{"key", key.hex()}, {"id", 3}, {"service", "deep-links"}, {"command", "get_current"}};
  // The call carries the key's hex, so it passes the key check, and comes from the app's origin in
  // the view's current context.
  view.binding(call.dump(), {"http://sorbel.localhost", true, "main", view.current_context});
  queue.pump();
  const auto replies = view.take_evaluated();
  ASSERT_FALSE(replies.empty());
  // The last evaluated script must settle call id 3 and carry the command-line link as its value.
  EXPECT_NE(replies.back().find(R"(settle(3,true,["sorbel://recipe/1"]))"), std::string::npos) << replies.back();
}

// The hook records what had happened by the time it ran, so the test proves serving and navigation
// come before it.
TEST(application, window_ready_serves_and_loads_the_root_then_runs_the_hook) {
  app_builder builder(invocation_key::generate());
  testing::fake_web_view view;
  bool served_and_loaded_at_hook = false;
  builder.setup([&](application&) -> result<void> {
    // Read at hook time, not after on_window_ready returns.
    served_and_loaded_at_hook = view.served && view.navigated.size() == 1;
    return success();
  });
  auto app = std::move(builder).build(generated_context(assets::embedded_fixture_files()), {});
  EXPECT_TRUE(app->on_window_ready(view));
  EXPECT_EQ(view.navigated, std::vector<std::string>{"http://sorbel.localhost/"});
  EXPECT_TRUE(served_and_loaded_at_hook);
  ASSERT_TRUE(view.served);
  // The handler installed before the hook answers a GET for the root with status 200.
  EXPECT_EQ(view.served({"GET", "http://sorbel.localhost/"}).status, 200);
}

TEST(application, a_failing_setup_hook_is_reported) {
  app_builder builder(invocation_key::generate());
  // The hook's error comes back as on_window_ready's error with its message unchanged.
  builder.setup([](application&) -> result<void> { return error{error_code::io, "no window"}; });
  auto app = std::move(builder).build(generated_context(assets::embedded_fixture_files()), {});
  testing::fake_web_view view;
  const auto ready = app->on_window_ready(view);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().message, "no window");
}

// The build callback queries its own thread's attributes, so the values are those of the thread
// build_context_on_thread started.
TEST(context_thread, runs_on_its_own_thread_with_an_8_mib_stack) {
  std::size_t stack = 0;
  std::thread::id where;
  char name[32] = {};
  const auto context = build_context_on_thread(assets::embedded_fixture_files(), [&](const assets::embedded_table& f) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    where = std::this_thread::get_id();
    return generated_context(f);
  });
  EXPECT_EQ(stack, context_stack_size);
  EXPECT_STREQ(name, "context-create");
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_EQ(context.files, &assets::embedded_fixture_files());
}

// Has pthread_create's signature and returns EAGAIN on every call, so no thread can start.
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(context_thread_death, a_thread_that_cannot_start_is_fatal) {
  // The process must exit with code 101 and print exactly that one line.
  EXPECT_EXIT(build_context_on_thread(assets::embedded_fixture_files(), generated_context, refuse_thread),
              ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack\n$");
}

TEST(context_thread_death, a_panic_while_building_is_one_line_and_fatal) {
  // An exception thrown while building ends the process with code 101 and a single line naming the
  // panic and the exception's text.
  EXPECT_EXIT(build_context_on_thread(assets::embedded_fixture_files(),
                                      [](const assets::embedded_table&) -> host_context {
                                        throw std::runtime_error("broken table");
                                      }),
              ::testing::ExitedWithCode(101), "^[^\n]*panicked[^\n]*broken table\n$");
}

// EXPECT_EXIT runs the block in a child process, so the environment changes stay out of the other
// tests. The browser path points at a file that does not exist, and no display variable is set.
TEST(run_death, a_missing_web_view_runtime_is_fatal) {
  test::temp_folder home;
  EXPECT_EXIT(
      {
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("SORBEL_WEBVIEW_BROWSER", (home.path() / "no-chromium").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        run();
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: the web view runtime was not found at .*no-chromium");
}

// A hundred tasks come from another thread; the last to run quits the loop with 7, which run
// returns.
TEST(event_loop, posted_tasks_from_other_threads_run_on_the_loop) {
  event_loop loop;
  std::atomic<int> ran = 0;
  const auto loop_thread = std::this_thread::get_id();
  bool on_loop_thread = false;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop.post([&] {
        // Each task overwrites the flag, so it ends with the last task's answer.
        on_loop_thread = std::this_thread::get_id() == loop_thread;
        if (++ran == 100) loop.quit(7);
      });
    }
  });
  EXPECT_EQ(loop.run(), 7);
  poster.join();
  EXPECT_EQ(ran, 100);
  EXPECT_TRUE(on_loop_thread);
}

}  // namespace
}  // namespace sorbel::app
