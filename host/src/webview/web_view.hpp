#pragma once
// The narrow seam between the platform-free host logic (bridge, permissions,
// services, file serving) and the platform web view. On Linux it is backed by
// Chromium over the DevTools pipe; tests supply a fake.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorbel::webview {

// Where a call from the page came from, as the web view reports it.
struct call_origin {
  std::string origin;      // e.g. "http://sorbel.localhost"; empty when unknown
  bool top_frame = false;  // false for iframes and workers
  std::string window;      // window label, "main" for the main window
  // The calling document's execution context, as the web view names it; what
  // is evaluated in it never runs in another document. Empty when unknown.
  std::string context;
};

struct http_request {
  std::string method;
  std::string url;
};

struct http_response {
  int status = 200;
  std::string content_type;
  std::string body;
  // Extra headers beyond Content-Type.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Files dragged over the window. Paths are known only once they are dropped.
struct file_drop {
  enum class phase { enter, over, drop, leave };
  phase what = phase::drop;
  std::vector<std::string> paths;  // absolute paths of the dropped files
  double x = 0, y = 0;             // in the page's CSS pixels
};

class web_view {
 public:
  virtual ~web_view() = default;

  // Runs `source` in every new document of the window before any page script.
  virtual void add_init_script(std::string source) = 0;

  // Exposes a function `name(payload: string)` to pages; each call arrives here.
  virtual void bind(std::string name, std::function<void(std::string_view payload, const call_origin&)> handler) = 0;

  // Evaluates script in the window's top document (answers and events to the page).
  virtual void eval(std::string script) = 0;

  // Evaluates script in the document whose context a call came from
  // (`call_origin::context`); once that document is gone nothing runs.
  virtual void eval_in(const std::string& context, std::string script) = 0;

  // Answers every request of the host's own origin.
  virtual void serve(std::function<http_response(const http_request&)> handler) = 0;

  virtual void navigate(std::string url) = 0;

  // Window operations the grant allows.
  virtual void toggle_maximized() = 0;
  virtual bool is_maximized() = 0;

  // An address the page opens in a new window, or navigates the window to
  // away from the host's origin. The handler passes an outside http(s)
  // address to the user's browser and returns true when the address went
  // there or was dropped: the web view then closes the new window. The
  // window's own navigation away from the origin is always stopped.
  virtual void on_new_window(std::function<bool(std::string_view url)> handler) = 0;

  // Called when the window's top frame commits a new document (a reload, a
  // navigation): what the host kept for the old one must go.
  virtual void on_new_document(std::function<void()> handler) { (void)handler; }

  // Puts the files at `paths`, in order, into the file input that
  // `input_expression` gives in the window's top document, so the page holds
  // them as Files that the browser reads from disk itself. `done` tells
  // whether they went in; a web view that cannot do this says no and the page
  // reads the file in pieces.
  virtual void hand_files(std::vector<std::string> paths, std::string input_expression,
                          std::function<void(bool handed)> done) {
    (void)paths;
    (void)input_expression;
    done(false);
  }

  // File drops on the window are the host's: the page's own handlers never
  // see them (nor does the page navigate to a dropped file); they come here.
  virtual void on_file_drop(std::function<void(const file_drop&)> handler) = 0;
};

}  // namespace sorbel::webview
