#pragma once
// The main window: a Chromium app window driven over the DevTools protocol.
// The host's origin is answered by request interception, so nothing is served
// from disk or a port. The window only speaks the protocol; starting the
// browser is `launch_browser`'s, so a test can be the browser's side.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/event_loop.hpp"
#include "base/unique_fd.hpp"
#include "webview/devtools/cdp_client.hpp"
#include "webview/web_view.hpp"

namespace sorbel::webview::chromium {

struct window_options {
  std::string origin;                // "http://sorbel.localhost"
  std::string label;                 // the name the grant knows the window by
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool forward_console = false;      // page and worker console lines to stderr
};

class chromium_window : public web_view {
 public:
  // Commands go to `to_browser`, replies and events come from `from_browser`.
  chromium_window(event_loop& loop, window_options options, unique_fd to_browser, unique_fd from_browser);
  ~chromium_window() override;

  // Starts driving the browser. `on_ready` runs once the window's page is
  // under our control and before anything loads in it; `on_closed` runs when
  // the browser's end has closed, `window_opened` telling whether `on_ready`
  // ran before.
  void open(std::function<void()> on_ready, std::function<void(bool window_opened)> on_closed);

  void bring_to_front();
  // Asks the browser to close its window and end.
  void close();

  void add_init_script(std::string source) override;
  void bind(std::string name, std::function<void(std::string_view, const call_origin&)> handler) override;
  void eval(std::string script) override;
  void eval_in(const std::string& context, std::string script) override;
  void serve(std::function<http_response(const http_request&)> handler) override;
  void navigate(std::string url) override;
  void toggle_maximized() override;
  bool is_maximized() override;
  void on_new_window(std::function<bool(std::string_view url)> handler) override;
  void on_file_drop(std::function<void(const file_drop&)> handler) override;
  void hand_files(std::vector<std::string> paths, std::string input_expression, std::function<void(bool)> done) override;
  void on_new_document(std::function<void()> handler) override { new_document_ = std::move(handler); }

 private:
  struct context_info {
    std::string origin;
    std::string frame_id;
    std::string unique_id;  // unlike the number, never used again by another document
  };

  void on_event(std::string_view method, const devtools::json& params, std::string_view session);
  void on_page_target(const std::string& target_id);
  void on_page_session(const std::string& session);
  void on_child_session(const devtools::json& params);
  // Interception of the origin (when `serve_origin`) and console for a worker's session, then lets it run.
  void watch_child(const std::string& session, bool serve_origin, bool waiting);
  void on_request_paused(const devtools::json& params, std::string_view session);
  // Closes a page target that is not the window's, keeping the window in front.
  void close_other(const std::string& target_id);
  // Another window's session, attached before it runs.
  void on_new_target_session(const devtools::json& params);
  void on_window_request(const std::string& target_id, const devtools::json& params, std::string_view session);
  // Asks the new-window handler about an address another window shows or
  // asks for, closing the window when the handler says so.
  void decide_window(const std::string& target_id, const std::string& url);
  void refuse_window(const std::string& target_id);
  void fulfill(const std::string& request_id, const std::string& url, const std::string& method,
               std::string_view session);
  bool is_own(std::string_view url) const;
  void on_console(std::string_view method, const devtools::json& params, std::string_view session);
  void start_size_checks();
  void enforce_min_size();
  // Sends a setup command; navigation waits for every one of them.
  void setup_command(std::string method, devtools::json params);
  void setup_done();
  void on_pipe_closed();
  // Reads the paths of the files a drop holds in the page, then reports it.
  void report_drop(double x, double y, std::uint64_t id);
  // Puts `paths` into the input `object`; `found` tells whether it was just
  // found, so a remembered one that went stale is looked for once more.
  void set_input_files(std::vector<std::string> paths, std::string expression, std::string object, bool found,
                       std::function<void(bool)> done);
  void forget_inputs();

  event_loop& loop_;
  window_options options_;
  devtools::cdp_client cdp_;
  std::function<void()> on_ready_;
  std::function<void(bool)> on_closed_;

  std::string target_id_;
  std::string session_;
  int window_id_ = -1;
  bool ready_ = false;
  bool closed_ = false;
  bool maximized_ = false;
  unique_fd size_timer_;
  bool size_check_pending_ = false;
  int pending_setup_ = 0;
  std::optional<std::string> deferred_navigation_;

  std::map<std::string, std::function<void(std::string_view, const call_origin&)>> bindings_;
  std::map<int, context_info> contexts_;
  std::map<std::string, std::string> child_kinds_;  // session -> "worker", "iframe", ...
  std::map<std::string, std::string> window_sessions_;  // session -> target of another window
  std::set<std::string> refused_;                       // other windows being closed
  std::function<http_response(const http_request&)> serve_;
  std::function<bool(std::string_view)> new_window_;
  std::function<void(const file_drop&)> file_drop_;
  std::function<void()> new_document_;
  // File inputs found lately (expression, object id; newest first): a body
  // comes in several hand-overs into the same few inputs, and finding one
  // costs a round trip. The objects go with their document.
  std::list<std::pair<std::string, std::string>> inputs_;
};

}  // namespace sorbel::webview::chromium
