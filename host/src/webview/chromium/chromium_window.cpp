#include "webview/chromium/chromium_window.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/log.hpp"
#include "services/bytes.hpp"
#include "webview/file_drop_signal.hpp"

namespace sorbel::webview::chromium {
namespace {

using devtools::json;

// How often the window's size is checked against its minimum. The browser
// reports no resize event, and the page's own resize events stop while it is hidden.
constexpr long size_check_interval_ns = 250'000'000;

// The page objects a drop's paths are read from, released together.
constexpr const char* drop_object_group = "sorbel-drop";

// Interception sees only navigations that make a request. The window's
// document drops the others (about:blank, mailto:, the program's own scheme)
// before the browser is asked; http(s) ones are left to interception, which
// hands outside addresses on.
constexpr const char* navigation_guard_script = R"js(if (window.top === window && window.navigation) {
  navigation.addEventListener("navigate", (e) => {
    const scheme = new URL(e.destination.url).protocol;
    if (scheme !== "http:" && scheme !== "https:" && e.cancelable) e.preventDefault();
  });
})js";

std::string remote_object_text(const json& o) {
  if (auto v = o.find("value"); v != o.end()) return v->is_string() ? v->get<std::string>() : v->dump();
  if (auto u = o.find("unserializableValue"); u != o.end()) return u->get<std::string>();
  return o.value("description", o.value("type", std::string()));
}

}  // namespace

chromium_window::chromium_window(event_loop& loop, window_options options, unique_fd to_browser,
                                 unique_fd from_browser)
    : loop_(loop), options_(std::move(options)), cdp_(std::move(to_browser), std::move(from_browser)) {}

chromium_window::~chromium_window() {
  if (size_timer_) loop_.unwatch(size_timer_.get());
  if (!closed_) loop_.unwatch(cdp_.read_fd());
}

void chromium_window::open(std::function<void()> on_ready, std::function<void(bool)> on_closed) {
  on_ready_ = std::move(on_ready);
  on_closed_ = std::move(on_closed);
  cdp_.on_event([this](std::string_view method, const json& params, std::string_view session) {
    on_event(method, params, session);
  });
  loop_.watch(cdp_.read_fd(), [this] {
    if (!cdp_.read_available()) on_pipe_closed();
  });
  cdp_.send("Target.setDiscoverTargets", {{"discover", true}});
}

void chromium_window::on_pipe_closed() {
  closed_ = true;
  loop_.unwatch(cdp_.read_fd());
  if (size_timer_) loop_.unwatch(size_timer_.get());
  if (on_closed_) on_closed_(ready_);
}

void chromium_window::on_event(std::string_view method, const json& params, std::string_view session) {
  if (method == "Target.targetCreated") {
    const auto& info = params.at("targetInfo");
    if (info.value("type", "") != "page") return;
    const auto id = info.value("targetId", "");
    if (target_id_.empty()) {
      if (!info.contains("openerId")) on_page_target(id);
    } else if (id != target_id_) {
      // Only the page opens windows. What the browser opens by itself (a new
      // tab or window from a shortcut, a reopened tab) goes at once.
      if (!info.contains("openerId")) {
        refuse_window(id);
        return;
      }
      // An address known at creation is decided now; a blank one is
      // watched through its own session until it commits something.
      const auto url = info.value("url", "");
      if (!url.empty() && url != "about:blank") decide_window(id, url);
    }
  } else if (method == "Target.targetDestroyed") {
    refused_.erase(params.value("targetId", ""));
  } else if (method == "Fetch.requestPaused") {
    if (auto w = window_sessions_.find(std::string(session)); w != window_sessions_.end()) {
      on_window_request(w->second, params, session);
    } else {
      on_request_paused(params, session);
    }
  } else if (method == "Target.attachedToTarget") {
    if (session.empty()) {
      on_new_target_session(params);
    } else {
      on_child_session(params);
    }
  } else if (method == "Target.detachedFromTarget") {
    child_kinds_.erase(params.value("sessionId", ""));
    window_sessions_.erase(params.value("sessionId", ""));
  } else if (method == "Page.frameNavigated" && window_sessions_.contains(std::string(session))) {
    // What a kept window commits is checked again: it may have got there
    // without a request (a blob or data address) or after its creation.
    const auto& frame = params.value("frame", json::object());
    const auto& id = window_sessions_[std::string(session)];
    // A failed load commits the browser's error page; the address it failed is the one to decide.
    const auto url = frame.value("unreachableUrl", frame.value("url", ""));
    if (!frame.contains("parentId") && !url.empty() && url != "about:blank") decide_window(id, url);
  } else if (session == session_ && method == "Page.frameNavigated") {
    const auto& frame = params.value("frame", json::object());
    if (frame.value("id", "") == target_id_ && !frame.contains("parentId")) {
      forget_inputs();
      if (new_document_) new_document_();
    }
  } else if (session == session_ && method == "Runtime.executionContextCreated") {
    const auto& c = params.at("context");
    contexts_[c.value("id", 0)] = {c.value("origin", ""), c.value("auxData", json::object()).value("frameId", ""),
                                   c.value("uniqueId", "")};
  } else if (session == session_ && method == "Runtime.executionContextDestroyed") {
    contexts_.erase(params.value("executionContextId", 0));
  } else if (session == session_ && method == "Runtime.executionContextsCleared") {
    contexts_.clear();
    forget_inputs();
  } else if (session == session_ && method == "Runtime.bindingCalled") {
    const auto name = params.value("name", "");
    auto it = bindings_.find(name);
    if (it == bindings_.end()) return;
    call_origin origin;
    if (auto c = contexts_.find(params.value("executionContextId", 0)); c != contexts_.end()) {
      origin.origin = c->second.origin;
      origin.top_frame = c->second.frame_id == target_id_;
      origin.context = c->second.unique_id;
    }
    origin.window = options_.label;
    it->second(params.value("payload", ""), origin);
  } else if (method == "Runtime.consoleAPICalled" || method == "Runtime.exceptionThrown") {
    on_console(method, params, session);
  }
}

void chromium_window::on_page_target(const std::string& target_id) {
  target_id_ = target_id;
  cdp_.send("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, {},
             [this](const json& result, const json* error) {
               if (error) {
                 log("cannot attach to the window's page: " + error->dump());
                 close();
                 return;
               }
               on_page_session(result.value("sessionId", ""));
             });
}

void chromium_window::on_page_session(const std::string& session) {
  session_ = session;
  ++pending_setup_;  // held until on_ready has queued its own commands
  // Scripts added for new documents run only while the page domain is on.
  setup_command("Page.enable", json::object());
  setup_command("Runtime.enable", json::object());
  // Every request of the host's origin, and every document, so the window's
  // own navigation away from the origin can be stopped.
  setup_command("Fetch.enable", {{"patterns", json::array({{{"urlPattern", options_.origin + "/*"}},
                                                           {{"urlPattern", "*"}, {"resourceType", "Document"}}})}});
  setup_command("Page.addScriptToEvaluateOnNewDocument", {{"source", navigation_guard_script}});
  // Workers attach paused, so interception and console are on before their first line runs.
  setup_command("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  // Every other window attaches paused too, before its first request.
  ++pending_setup_;
  cdp_.send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, {},
            [this](const json&, const json* error) {
              if (error) log("cannot watch new windows: " + error->dump());
              setup_done();
            });
  ++pending_setup_;
  cdp_.send("Browser.getWindowForTarget", {{"targetId", target_id_}}, {}, [this](const json& result, const json* error) {
    if (!error) {
      window_id_ = result.value("windowId", -1);
      start_size_checks();
      // The browser may restore a size it remembered; the window opens at its configured size.
      cdp_.send("Browser.setWindowBounds",
                 {{"windowId", window_id_},
                  {"bounds", {{"windowState", "normal"}}}});
      cdp_.send("Browser.setWindowBounds",
                 {{"windowId", window_id_}, {"bounds", {{"width", options_.width}, {"height", options_.height}}}});
    }
    setup_done();
  });
  ready_ = true;
  if (on_ready_) on_ready_();
  setup_done();
}

void chromium_window::setup_command(std::string method, json params) {
  ++pending_setup_;
  const auto name = method;
  cdp_.send(method, std::move(params), session_, [this, name](const json&, const json* error) {
    if (error) log("web view set-up step " + name + " failed: " + error->dump());
    setup_done();
  });
}

void chromium_window::setup_done() {
  if (--pending_setup_ > 0 || !deferred_navigation_) return;
  cdp_.send("Page.navigate", {{"url", *deferred_navigation_}}, session_);
  deferred_navigation_.reset();
}

void chromium_window::on_child_session(const json& params) {
  const auto child = params.value("sessionId", "");
  const auto& info = params.at("targetInfo");
  const auto kind = info.value("type", "");
  child_kinds_[child] = kind;
  // A worker's own requests (imports, fetches) are its session's to answer.
  // The origin's service worker is attached here too: whichever session lets
  // it run first, its first fetch (its own script) is intercepted already.
  const bool serves = kind == "worker" || kind == "shared_worker" || (kind == "service_worker" && is_own(info.value("url", "")));
  watch_child(child, serves, params.value("waitingForDebugger", false));
}

void chromium_window::watch_child(const std::string& session, bool serve_origin, bool waiting) {
  if (options_.forward_console) cdp_.send("Runtime.enable", json::object(), session);
  if (!serve_origin) {
    if (waiting) cdp_.send("Runtime.runIfWaitingForDebugger", json::object(), session);
    return;
  }
  // The browser applies interception only after its reply, so the worker
  // runs then: resumed earlier, its first request would slip past it.
  cdp_.send("Fetch.enable", {{"patterns", json::array({{{"urlPattern", options_.origin + "/*"}}})}}, session,
            [this, session, waiting](const json&, const json*) {
              if (waiting) cdp_.send("Runtime.runIfWaitingForDebugger", json::object(), session);
            });
}

void chromium_window::on_new_target_session(const json& params) {
  const auto child = params.value("sessionId", "");
  const auto& info = params.at("targetInfo");
  const auto id = info.value("targetId", "");
  if (info.value("type", "") == "service_worker" && is_own(info.value("url", ""))) {
    // The origin's service worker keeps the interface's files (and so their
    // compiled code) across starts; what it fetches is answered here, like a
    // worker's requests, so none of it reaches the network. It may run before
    // the window's page is ours (an event of its own).
    child_kinds_[child] = "service_worker";
    watch_child(child, true, params.value("waitingForDebugger", false));
    return;
  }
  // The window's own page: the session it was attached with reports here too.
  if (id == target_id_ || target_id_.empty()) return;
  if (info.value("type", "") != "page") {
    // Workers are watched through the page's session already.
    if (params.value("waitingForDebugger", false)) cdp_.send("Runtime.runIfWaitingForDebugger", json::object(), child);
    cdp_.send("Target.detachFromTarget", {{"sessionId", child}});
    return;
  }
  if (refused_.contains(id)) return;  // closing already; it stays paused until then
  // Held before its first request: every document it asks for and every
  // request of the host's origin stops here before the network sees it.
  window_sessions_[child] = id;
  cdp_.send("Fetch.enable", {{"patterns", json::array({{{"urlPattern", options_.origin + "/*"}},
                                                      {{"urlPattern", "*"}, {"resourceType", "Document"}}})}},
            child, [this, child, id](const json&, const json* error) {
              // Interception holds only from this reply on: the window runs
              // after it, or, if it cannot be held, not at all.
              if (error) {
                refuse_window(id);
                return;
              }
              cdp_.send("Runtime.runIfWaitingForDebugger", json::object(), child);
            });
  cdp_.send("Page.enable", json::object(), child);
}

void chromium_window::on_window_request(const std::string& target_id, const json& params, std::string_view session) {
  const auto request_id = params.value("requestId", "");
  // With its fragment: the window routes by it.
  const auto& request = params.at("request");
  const std::string url = request.value("url", "") + request.value("urlFragment", "");
  const bool document = params.value("resourceType", "") == "Document";
  if (document && (is_own(url) || params.value("frameId", "") == target_id)) {
    // Only the window holds the host's origin; another window never loads a
    // page there, and one that loads an address has nothing else to show.
    cdp_.send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session);
    if (params.value("frameId", "") == target_id) {
      decide_window(target_id, url);
      refuse_window(target_id);
    }
    return;
  }
  if (is_own(url) && serve_) {
    // A blank window the page writes into (printing) loads the origin's files.
    fulfill(request_id, url, request.value("method", "GET"), session);
    return;
  }
  if (is_own(url)) {
    cdp_.send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session);
    return;
  }
  cdp_.send("Fetch.continueRequest", {{"requestId", request_id}}, session);
}

void chromium_window::decide_window(const std::string& target_id, const std::string& url) {
  if (refused_.contains(target_id)) return;
  if (!new_window_ || new_window_(url)) refuse_window(target_id);
}

void chromium_window::refuse_window(const std::string& target_id) {
  if (!refused_.insert(target_id).second) return;
  close_other(target_id);
}

void chromium_window::close_other(const std::string& target_id) {
  cdp_.send("Target.closeTarget", {{"targetId", target_id}});
  bring_to_front();
}

bool chromium_window::is_own(std::string_view url) const {
  return url.starts_with(options_.origin) &&
         (url.size() == options_.origin.size() || std::string_view("/?#").find(url[options_.origin.size()]) != std::string_view::npos);
}

void chromium_window::on_request_paused(const json& params, std::string_view session) {
  const auto request_id = params.value("requestId", "");
  const auto& request = params.at("request");
  const std::string url = request.value("url", "");
  const bool own = is_own(url);
  if (!own && session == session_ && params.value("resourceType", "") == "Document" &&
      params.value("frameId", "") == target_id_) {
    // The window's document never leaves the host's origin; an aborted
    // navigation keeps the page as it is, without an error page.
    cdp_.send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, session);
    if (new_window_) new_window_(url);
    return;
  }
  if (!serve_ || !own) {
    cdp_.send("Fetch.continueRequest", {{"requestId", request_id}}, session);
    return;
  }
  fulfill(request_id, url, request.value("method", "GET"), session);
}

void chromium_window::fulfill(const std::string& request_id, const std::string& url, const std::string& method,
                              std::string_view session) {
  const auto response = serve_({method, url});
  json headers = json::array({{{"name", "Content-Type"}, {"value", response.content_type}}});
  for (const auto& [name, value] : response.headers) headers.push_back({{"name", name}, {"value", value}});
  cdp_.send("Fetch.fulfillRequest",
             {{"requestId", request_id},
              {"responseCode", response.status},
              {"responseHeaders", std::move(headers)},
              {"body", services::to_base64(response.body)}},
             session);
}

void chromium_window::on_console(std::string_view method, const json& params, std::string_view session) {
  if (!options_.forward_console) return;
  std::string where = "page";
  if (session != session_) {
    auto it = child_kinds_.find(std::string(session));
    where = it != child_kinds_.end() ? it->second : "frame";
  }
  std::string line;
  if (method == "Runtime.exceptionThrown") {
    const auto& d = params.value("exceptionDetails", json::object());
    line = "[" + where + "] uncaught: " +
           (d.contains("exception") ? remote_object_text(d["exception"]) : d.value("text", std::string()));
  } else {
    line = "[" + where + "] " + params.value("type", "log") + ":";
    for (const auto& arg : params.value("args", json::array())) line += " " + remote_object_text(arg);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void chromium_window::start_size_checks() {
  size_timer_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!size_timer_) return;
  const itimerspec every{{0, size_check_interval_ns}, {0, size_check_interval_ns}};
  timerfd_settime(size_timer_.get(), 0, &every, nullptr);
  loop_.watch(size_timer_.get(), [this] {
    std::uint64_t ticks = 0;
    [[maybe_unused]] auto n = read(size_timer_.get(), &ticks, sizeof ticks);
    // One check in flight at a time, so a busy browser is not flooded.
    if (!size_check_pending_) enforce_min_size();
  });
}

void chromium_window::enforce_min_size() {
  if (window_id_ < 0) return;
  size_check_pending_ = true;
  cdp_.send("Browser.getWindowBounds", {{"windowId", window_id_}}, {}, [this](const json& result, const json* error) {
    size_check_pending_ = false;
    if (error) return;
    const auto& b = result.value("bounds", json::object());
    const auto state = b.value("windowState", "normal");
    maximized_ = state == "maximized";
    if (state != "normal") return;
    const int width = b.value("width", 0), height = b.value("height", 0);
    if (width >= options_.min_width && height >= options_.min_height) return;
    cdp_.send("Browser.setWindowBounds",
               {{"windowId", window_id_},
                {"bounds",
                 {{"width", std::max(width, options_.min_width)}, {"height", std::max(height, options_.min_height)}}}});
  });
}

void chromium_window::bring_to_front() {
  if (!session_.empty()) cdp_.send("Page.bringToFront", json::object(), session_);
}

void chromium_window::close() { cdp_.send("Browser.close"); }

void chromium_window::add_init_script(std::string source) {
  setup_command("Page.addScriptToEvaluateOnNewDocument", {{"source", std::move(source)}});
}

void chromium_window::bind(std::string name, std::function<void(std::string_view, const call_origin&)> handler) {
  setup_command("Runtime.addBinding", {{"name", name}});
  bindings_[std::move(name)] = std::move(handler);
}

void chromium_window::eval(std::string script) {
  // May be called from a task-pool thread; the client serialises writes.
  // Replies carry file pieces of megabytes: the expression is quoted once, by the fast path.
  if (!session_.empty()) cdp_.send_raw("Runtime.evaluate", "{\"expression\":" + services::json_quote(script) + "}", session_);
}

void chromium_window::eval_in(const std::string& context, std::string script) {
  // The browser refuses a context that has gone; the script then runs nowhere.
  if (!session_.empty() && !context.empty()) {
    cdp_.send_raw("Runtime.evaluate",
                  "{\"uniqueContextId\":" + services::json_quote(context) + ",\"expression\":" + services::json_quote(script) + "}",
                  session_);
  }
}

void chromium_window::serve(std::function<http_response(const http_request&)> handler) { serve_ = std::move(handler); }

void chromium_window::navigate(std::string url) {
  if (pending_setup_ > 0) {
    deferred_navigation_ = std::move(url);
    return;
  }
  cdp_.send("Page.navigate", {{"url", std::move(url)}}, session_);
}

void chromium_window::toggle_maximized() {
  if (window_id_ < 0) return;
  // From the state the browser reports now, not a remembered one: the window
  // manager or the user may have changed it since.
  cdp_.send("Browser.getWindowBounds", {{"windowId", window_id_}}, {}, [this](const json& result, const json* error) {
    if (error) return;
    const bool maximize = result.value("bounds", json::object()).value("windowState", "normal") != "maximized";
    cdp_.send("Browser.setWindowBounds",
               {{"windowId", window_id_}, {"bounds", {{"windowState", maximize ? "maximized" : "normal"}}}});
  });
}

bool chromium_window::is_maximized() { return maximized_; }

void chromium_window::on_new_window(std::function<bool(std::string_view url)> handler) {
  new_window_ = std::move(handler);
}

void chromium_window::on_file_drop(std::function<void(const file_drop&)> handler) {
  file_drop_ = std::move(handler);
  add_init_script(std::string(file_drop_script()));
  bind(std::string(file_drop_binding), [this](std::string_view payload, const call_origin& from) {
    if (!from.top_frame || from.origin != options_.origin) return;
    const auto signal = parse_drop_signal(payload);
    if (!signal) return;
    if (signal->what == file_drop::phase::drop) {
      report_drop(signal->x, signal->y, signal->id);
    } else if (file_drop_) {
      file_drop_({signal->what, {}, signal->x, signal->y});
    }
  });
}

namespace {
constexpr std::size_t inputs_kept = 8;
}

void chromium_window::hand_files(std::vector<std::string> paths, std::string input_expression,
                                 std::function<void(bool)> done) {
  if (session_.empty() || paths.empty()) return done(false);
  const auto known = std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& i) { return i.first == input_expression; });
  if (known != inputs_.end()) {
    auto object = known->second;
    inputs_.splice(inputs_.begin(), inputs_, known);
    return set_input_files(std::move(paths), std::move(input_expression), std::move(object), false, std::move(done));
  }
  cdp_.send("Runtime.evaluate", {{"expression", input_expression}}, session_,
            [this, paths = std::move(paths), expression = input_expression, done = std::move(done)](
                const json& result, const json* error) mutable {
              auto input = error ? std::string() : result.value("result", json::object()).value("objectId", "");
              if (input.empty()) return done(false);
              std::erase_if(inputs_, [&](const auto& i) { return i.first == expression; });
              inputs_.emplace_front(expression, input);
              while (inputs_.size() > inputs_kept) {
                cdp_.send("Runtime.releaseObject", {{"objectId", inputs_.back().second}}, session_);
                inputs_.pop_back();
              }
              set_input_files(std::move(paths), std::move(expression), std::move(input), true, std::move(done));
            });
}

void chromium_window::set_input_files(std::vector<std::string> paths, std::string expression, std::string object,
                                      bool found, std::function<void(bool)> done) {
  cdp_.send("DOM.setFileInputFiles", {{"files", paths}, {"objectId", object}}, session_,
            [this, paths, expression = std::move(expression), object, found, done = std::move(done)](
                const json&, const json* error) mutable {
              if (!error) return done(true);
              std::erase_if(inputs_, [&](const auto& i) { return i.second == object; });
              if (!found) return hand_files(std::move(paths), std::move(expression), std::move(done));
              cdp_.send("Runtime.releaseObject", {{"objectId", object}}, session_);
              log("cannot hand a file to the page: " + error->dump());
              done(false);
            });
}

void chromium_window::forget_inputs() { inputs_.clear(); }

void chromium_window::report_drop(double x, double y, std::uint64_t id) {
  // Only the browser knows where a dropped file lives; a File the page made
  // itself has no path and is left out.
  struct collected {
    file_drop drop;
    std::size_t waiting = 0;
    std::vector<std::string> by_index;
  };
  auto finish = [this](const collected& c) {
    cdp_.send("Runtime.releaseObjectGroup", {{"objectGroup", drop_object_group}}, session_);
    file_drop drop = c.drop;
    for (const auto& path : c.by_index) {
      if (!path.empty()) drop.paths.push_back(path);
    }
    if (!drop.paths.empty() && file_drop_) file_drop_(drop);
  };
  cdp_.send(
      "Runtime.evaluate",
      {{"expression", std::string(take_dropped_files) + "(" + std::to_string(id) + ")"}, {"objectGroup", drop_object_group}},
      session_, [this, x, y, finish](const json& result, const json* error) {
        const auto list = error ? std::string() : result.value("result", json::object()).value("objectId", "");
        if (list.empty()) return;
        cdp_.send(
            "Runtime.getProperties", {{"objectId", list}, {"ownProperties", true}}, session_,
            [this, x, y, finish](const json& props, const json* error) {
              auto c = std::make_shared<collected>();
              c->drop = {file_drop::phase::drop, {}, x, y};
              std::vector<std::pair<std::size_t, std::string>> files;  // index, object id
              for (const auto& p : error ? json::array() : props.value("result", json::array())) {
                const auto name = p.value("name", "");
                const auto object = p.value("value", json::object()).value("objectId", "");
                if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || object.empty()) continue;
                files.emplace_back(std::stoul(name), object);
              }
              c->by_index.resize(files.size());
              c->waiting = files.size();
              if (files.empty()) return finish(*c);
              std::sort(files.begin(), files.end());
              for (std::size_t i = 0; i < files.size(); ++i) {
                cdp_.send("DOM.getFileInfo", {{"objectId", files[i].second}}, session_,
                           [c, i, finish](const json& info, const json* error) {
                             if (!error) c->by_index[i] = info.value("path", "");
                             if (--c->waiting == 0) finish(*c);
                           });
              }
            });
      });
}

}  // namespace sorbel::webview::chromium
