#include <pthread.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/builder.hpp"
#include "app/context.hpp"
#include "app/default_services.hpp"
#include "app/event_loop.hpp"
#include "app/fatal.hpp"
#include "app/run.hpp"
#include "services/deep_links.hpp"
#include "test_support.hpp"

namespace sorbel::app {
namespace {

// Records what the application asks of its window.
class recording_view : public webview::web_view {
 public:
  std::vector<std::string> calls;
  std::function<webview::http_response(const webview::http_request&)> handler;

  void add_init_script(std::string source) override { calls.push_back("script:" + source); }
  void bind(std::string name, std::function<void(std::string_view, const webview::call_origin&)>) override {
    calls.push_back("bind:" + name);
  }
  void eval(std::string) override {}
  void serve(std::function<webview::http_response(const webview::http_request&)> h) override {
    handler = std::move(h);
    calls.emplace_back("serve");
  }
  void navigate(std::string url) override { calls.push_back("navigate:" + url); }
  void toggle_maximized() override {}
  bool is_maximized() override { return false; }
  void on_new_window(std::function<bool(std::string_view)>) override {}
  void on_file_drop(std::function<void(const webview::file_drop&)>) override {}
};

TEST(app_builder, registers_the_six_services_in_their_fixed_order) {
  app_builder builder(invocation_key::generate());
  bridge::host_services host({});
  register_default_services(builder, host);
  const std::vector<std::string_view> expected{"http", "deep-links", "process", "dialogs", "file-system", "updater"};
  EXPECT_EQ(builder.service_names(), expected);
}

TEST(app_builder, every_start_draws_a_new_key) {
  const auto a = invocation_key::generate(), b = invocation_key::generate();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.hex().size(), 32u);
  EXPECT_EQ(a.hex().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(app_builder, building_announces_the_command_line_link_before_any_page_listens) {
  app_builder builder(invocation_key::generate());
  bridge::host_services host({});
  register_default_services(builder, host);
  std::vector<nlohmann::json> announced;
  builder.events()->subscribe([&](std::string_view event, const nlohmann::json& payload) {
    if (event == services::deep_links_service::opened_link_event) announced.push_back(payload);
  });
  auto app = std::move(builder).build(generated_context(assets::embedded_fixture_files()), {"sorbel://recipe/1"});
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0], nlohmann::json::array({"sorbel://recipe/1"}));
  auto* links = dynamic_cast<services::deep_links_service*>(app->find_service("deep-links"));
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->current_link(), std::vector<std::string>{"sorbel://recipe/1"});
}

TEST(application, window_ready_injects_serves_loads_the_root_then_runs_the_hook) {
  app_builder builder(invocation_key::generate());
  bridge::host_services host({});
  register_default_services(builder, host);
  recording_view view;
  std::vector<std::string> at_hook;
  builder.setup([&](application&) -> std::optional<std::string> {
    at_hook = view.calls;
    return std::nullopt;
  });
  auto context = generated_context(assets::embedded_fixture_files());
  context.page_scripts = {"first()", "second()"};
  auto app = std::move(builder).build(std::move(context), {});
  EXPECT_EQ(app->on_window_ready(view), std::nullopt);
  const std::vector<std::string> expected{"script:first()", "script:second()", "serve",
                                          "navigate:http://sorbel.localhost/"};
  EXPECT_EQ(view.calls, expected);
  EXPECT_EQ(at_hook, expected);
  ASSERT_TRUE(view.handler);
  EXPECT_EQ(view.handler({"GET", "http://sorbel.localhost/"}).status, 200);
}

TEST(application, a_failing_setup_hook_is_reported) {
  app_builder builder(invocation_key::generate());
  builder.setup([](application&) -> std::optional<std::string> { return "no window"; });
  auto app = std::move(builder).build(generated_context(assets::embedded_fixture_files()), {});
  recording_view view;
  EXPECT_EQ(app->on_window_ready(view), "no window");
}

TEST(generated_context, carries_the_compiled_in_configuration) {
  const auto context = generated_context(assets::embedded_fixture_files());
  ASSERT_NE(context.config, nullptr);
  EXPECT_EQ(context.package.product_name, "Sorbel");
  EXPECT_EQ(context.package.version, "0.2.0");
  EXPECT_EQ(context.config->identifier, "app.sorbel.recipes");
  const auto& w = context.config->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Sorbel");
  EXPECT_EQ(std::make_tuple(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1200, 800, 800, 600));
  EXPECT_EQ(context.config->desktop_schemes[0], "sorbel");
  EXPECT_EQ(context.config->updater.public_key.size(), 152u);
  EXPECT_TRUE(context.config->updater.endpoint.starts_with("https://"));
  EXPECT_EQ(context.window_icon.size(), 1024u);
}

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
  EXPECT_EQ(context_stack_size, 8388608u);
  EXPECT_STREQ(name, "context-create");
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_EQ(context.files, &assets::embedded_fixture_files());
}

int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(context_thread_death, a_thread_that_cannot_start_is_fatal) {
  EXPECT_EXIT(build_context_on_thread(assets::embedded_fixture_files(), generated_context, refuse_thread),
              testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack\n$");
}

TEST(context_thread_death, a_panic_while_building_is_one_line_and_fatal) {
  EXPECT_EXIT(build_context_on_thread(assets::embedded_fixture_files(),
                                      [](const assets::embedded_table&) -> host_context {
                                        throw std::runtime_error("broken table");
                                      }),
              testing::ExitedWithCode(101), "^[^\n]*panicked[^\n]*broken table\n$");
}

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
      testing::ExitedWithCode(101), "Failed to setup app: the web view runtime was not found at .*no-chromium");
}

TEST(event_loop, posted_tasks_from_other_threads_run_on_the_loop) {
  event_loop loop;
  std::atomic<int> ran = 0;
  const auto loop_thread = std::this_thread::get_id();
  bool on_loop_thread = false;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop.post([&] {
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
