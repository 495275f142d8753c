#pragma once
// A web view for tests: records injected scripts and evaluated replies, and
// lets a test post calls as the page would.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "webview/web_view.hpp"

namespace sorbel::testing {

class fake_web_view : public webview::web_view {
 public:
  void add_init_script(std::string source) override { scripts.push_back(std::move(source)); }
  void bind(std::string name, std::function<void(std::string_view, const webview::call_origin&)> handler) override {
    binding_name = std::move(name);
    binding = std::move(handler);
  }
  // Unpinned scripts run in whatever document is there now.
  void eval(std::string script) override {
    std::lock_guard lock(mutex);
    evaluated.push_back(std::move(script));
  }
  // Pinned ones only in their own, as the browser does with a context id.
  void eval_in(const std::string& context, std::string script) override {
    std::lock_guard lock(mutex);
    (context == current_context ? evaluated : lost).push_back(std::move(script));
  }
  // The browser commits a new document; the host hears of it later.
  void commit(std::string context) {
    std::lock_guard lock(mutex);
    current_context = std::move(context);
  }
  void serve(std::function<webview::http_response(const webview::http_request&)> handler) override {
    served = std::move(handler);
  }
  void navigate(std::string url) override { navigated.push_back(std::move(url)); }
  void toggle_maximized() override { maximized = !maximized; }
  bool is_maximized() override { return maximized; }
  void on_new_window(std::function<bool(std::string_view)> handler) override { new_window = std::move(handler); }
  void on_file_drop(std::function<void(const webview::file_drop&)> handler) override { file_drop = std::move(handler); }
  void on_new_document(std::function<void()> handler) override { new_document = std::move(handler); }

  std::vector<std::string> take_evaluated() {
    std::lock_guard lock(mutex);
    return std::exchange(evaluated, {});
  }

  std::vector<std::string> scripts;
  std::string binding_name;
  std::function<void(std::string_view, const webview::call_origin&)> binding;
  std::function<bool(std::string_view)> new_window;
  std::function<void(const webview::file_drop&)> file_drop;
  std::function<void()> new_document;
  std::function<webview::http_response(const webview::http_request&)> served;
  std::vector<std::string> navigated;
  bool maximized = false;
  std::mutex mutex;
  std::string current_context = "document-1";
  std::vector<std::string> evaluated;
  std::vector<std::string> lost;  // pinned to a document that had gone
};

// Tasks posted to "the main thread", run when the test pumps them.
class main_queue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs every queued task, including ones queued meanwhile.
  std::size_t pump() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran;
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace sorbel::testing
