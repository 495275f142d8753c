/*
 * Carries calls from the page to the host's services, and carries their answers back as scripts.
 * handle_call parses a posted call, checks it, records the calling document and passes the call to
 * its service. Replies, events and channel messages each reach eval_for through a main-thread
 * task, and eval_for drops them unless the document count and context still match. core holds the
 * host's own app, event and window commands and the page's event listeners. handle_new_document
 * moves the count, so anything addressed to an earlier document is dropped.
 */
#include "bridge/bridge.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

#include "bridge/page_scripts.hpp"
#include "services/bytes.hpp"
#include "services/command_service.hpp"

namespace sorbel::bridge {

using services::command_result;
using services::json;
using services::reply_fn;

namespace {

// Compares without stopping at the first differing byte, so timing does not show how much of the
// key was right; a length mismatch fails at once.
bool same_key(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// Goes back to the last star on a mismatch. For "a*c" and "abbc": 'a' matches, the star records
// t=1, 'c' fails against both 'b's while the star absorbs them, then 'c' matches the last
// character and the pattern is used up.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Only `*` is special: any run of characters.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the pattern's end were skipped above, so "a*" matches "a".
  return p == pattern.size();
}

struct url_parts {
  std::string scheme, host, path;
  std::optional<std::string> port, query, fragment;
};

std::optional<url_parts> parse_url(const std::string& url) {
  struct handle_deleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, handle_deleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(u.get(), which, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string s(value);
    curl_free(value);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return url_parts{*scheme, *host, part(CURLUPART_PATH).value_or("/"), part(CURLUPART_PORT, CURLU_DEFAULT_PORT), part(CURLUPART_QUERY),
                   part(CURLUPART_FRAGMENT)};
}

// A pattern needs the exact scheme and glob matches on host and path; port, query and fragment are
// not compared.
bool matches(std::span<const config::url_pattern> patterns, const url_parts& url) {
  for (const auto& p : patterns) {
    if (p.scheme == url.scheme && glob_match(p.host, url.host) && glob_match(p.path, url.path)) return true;
  }
  return false;
}

bool http_url_allowed(const config::window_grant& grant, const std::string& url) {
  auto parts = parse_url(url);
  // An address that cannot be parsed is refused; otherwise a deny match overrides any allow match.
  return parts && matches(grant.http_allow, *parts) && !matches(grant.http_deny, *parts);
}

// The first scoped entry for this service and command, or null when the command's arguments are
// not scoped.
const config::scoped_command* find_scope(const config::window_grant& grant, std::string_view service,
                                         std::string_view command) {
  for (const auto& s : grant.scoped) {
    if (s.command.service == service && s.command.command == command) return &s;
  }
  return nullptr;
}

bool granted(const config::window_grant& grant, std::string_view service, std::string_view command) {
  for (const auto& set : grant.sets) {
    for (const auto& c : set.commands) {
      if (c.service == service && c.command == command) return true;
    }
  }
  return false;
}

std::string dump(const json& value) {
  // File pieces and body chunks are megabytes of base64 text.
  if (value.is_string()) return services::json_quote(value.get_ref<const std::string&>());
  // Invalid UTF-8 is replaced rather than thrown on, so a bad byte in a payload cannot stop a
  // reply.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A task of the page's own: events are not sent to a page paused while
// another of its windows opens (the router would miss the fragment change),
// and a task waits until the page runs again.
std::string route_script(const std::string& route) {
  // The route is written as a JSON string literal, so quotes and backslashes in it stay inside the
  // string.
  return "setTimeout(()=>{location.hash=" + dump(json(route)) + "})";
}

// Addresses of the host's origin that content names (a recipe's source, a
// page's links) open only the route, with nothing but the parameters that
// pick what it shows: a sync link's phrase or a page to import never comes
// this way, only from outside (the program's scheme, its command line).
std::string plain_route(std::string_view route) {
  // For "/recipe?recipeId=7&phrase=x#top" the result is "/recipe?recipeId=7": the path stays, only
  // pairs named recipeId or category survive in their order, and the fragment goes.
  static constexpr std::array<std::string_view, 2> kept{"recipeId", "category"};
  const auto end = route.find_first_of("?#");
  std::string out(route.substr(0, end));
  // Without a query, or with a fragment before any "?", only the path is returned.
  if (end == std::string_view::npos || route[end] == '#') return out;
  auto query = route.substr(end + 1);
  query = query.substr(0, query.find('#'));
  char separator = '?';
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto name = pair.substr(0, pair.find('='));
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) continue;
    out += separator;
    out += pair;
    separator = '&';
  }
  return out;
}

}  // namespace

// The host's own commands: application facts, page events, window state.
class bridge::core {
 public:
  // Each handler answers at once, on the thread that runs the call.
  explicit core(bridge& owner) : owner_(owner) {
    app_.on_command("name", [this](const json&, reply_fn r) { r(json(owner_.options_.app_name)); });
    app_.on_command("version", [this](const json&, reply_fn r) { r(json(owner_.options_.app_version)); });
    app_.on_command("identifier", [this](const json&, reply_fn r) { r(json(owner_.options_.app_identifier)); });

    events_.on_command("listen", [this](const json& args, reply_fn r) {
      // Listener ids count across all events and are not reused within a bridge; each listener is
      // tied to the document that made the call.
      auto id = next_listener_++;
      listeners_[services::arg_string(args, "event")].emplace(id, listener{services::arg_id(args, "handler"), caller_});
      r(json(id));
    });
    events_.on_command("unlisten", [this](const json& args, reply_fn r) {
      // An unknown event or id is ignored and still answered with null; an event left with no
      // listeners is removed.
      auto it = listeners_.find(services::arg_string(args, "event"));
      if (it != listeners_.end()) {
        it->second.erase(services::arg_id(args, "id"));
        if (it->second.empty()) listeners_.erase(it);
      }
      r(json(nullptr));
    });
    events_.on_command("emit", [this](const json& args, reply_fn r) {
      // Reaches every listener of the event in its own document, the caller included.
      deliver(services::arg_string(args, "event"), args.value("payload", json()));
      r(json(nullptr));
    });

    window_.on_command("is_maximized", [this](const json&, reply_fn r) {
      r(owner_.view_ ? json(owner_.view_->is_maximized()) : json(false));
    });
    window_.on_command("toggle_maximize", [this](const json&, reply_fn r) {
      if (owner_.view_) owner_.view_->toggle_maximized();
      r(json(nullptr));
    });
  }

  // Main thread. Each listener hears only in the document that listened.
  void deliver(const std::string& event, const json& payload) {
    // Each listener gets deliver(handler, {event, id, payload}), which eval_for runs only if that
    // document is still current.
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    for (const auto& [id, l] : it->second) {
      owner_.eval_for(l.document, "window.__SORBEL_BRIDGE__&&__SORBEL_BRIDGE__.deliver(" + std::to_string(l.handler) +
                                      "," + dump(json{{"event", event}, {"id", id}, {"payload", payload}}) + ")");
    }
  }

  // The document of the call being handled; core commands run on the main thread within it.
  void set_caller(document_ref document) { caller_ = std::move(document); }

  std::array<services::service*, 3> services() { return {&app_, &events_, &window_}; }

  void forget_listeners() { listeners_.clear(); }

 private:
  struct table : services::command_service {
    explicit table(std::string name) : command_service(std::move(name)) {}
    void on_command(std::string command, handler h) { on(std::move(command), std::move(h)); }
  };

  struct listener {
    std::uint64_t handler;
    document_ref document;
  };
  bridge& owner_;
  table app_{"app"}, events_{"event"}, window_{"window"};
  std::uint64_t next_listener_ = 1;
  document_ref caller_;
  std::map<std::string, std::map<std::uint64_t, listener>> listeners_;  // event → listener id → listener
};

bridge::bridge(const config::window_grant& grant, services::file_scope& scope, bridge_options options)
    : grant_(grant), scope_(scope), options_(std::move(options)), key_hex_(options_.key.hex()),
      core_(std::make_unique<core>(*this)) {
  for (auto* s : core_->services()) add_service(*s);
}

bridge::~bridge() = default;

// A second service under the same name replaces the first in the map.
void bridge::add_service(services::service& service) { services_.insert_or_assign(std::string(service.name()), &service); }

std::vector<std::string> bridge::page_scripts() const {
  return render_page_scripts({options_.host_origin, key_hex_, std::string(binding_name)});
}

void bridge::attach(webview::web_view& view) {
  // From here on, replies and events can reach a page; before this, eval_for and run_in_page drop
  // them.
  view_ = &view;
  for (auto& script : page_scripts()) view.add_init_script(std::move(script));
  view.bind(std::string(binding_name),
            [this](std::string_view payload, const webview::call_origin& origin) { handle_call(payload, origin); });
  // The web view closes a new window when the handler says it went elsewhere.
  view.on_new_window([this](std::string_view url) { return !handle_new_window(url); });
  view.on_file_drop([this](const webview::file_drop& drop) { handle_file_drop(drop); });
  view.on_new_document([this] { handle_new_document(); });
}

void bridge::handle_file_drop(const webview::file_drop& drop) {
  using phase = webview::file_drop::phase;
  const json position{{"x", drop.x}, {"y", drop.y}};
  switch (drop.what) {
    case phase::enter:
      core_->deliver("drag-enter", {{"paths", json::array()}, {"position", position}});
      break;
    case phase::over:
      core_->deliver("drag-over", {{"position", position}});
      break;
    case phase::leave:
      core_->deliver("drag-leave", nullptr);
      break;
    case phase::drop:
      // A folder or anything else that is not a regular file is announced but not readable.
      for (const auto& path : drop.paths) scope_.allow(path);
      // The paths are allowed before the event goes out, so a page that reacts to it can already
      // read them.
      core_->deliver("drag-drop", {{"paths", drop.paths}, {"position", position}});
      break;
  }
}

void bridge::run_in_page(std::string script) {
  // Posted so the script runs on the main thread; if no view is attached by then, the script is
  // dropped.
  options_.post([this, script = std::move(script)]() mutable {
    if (view_) view_->eval(std::move(script));
  });
}

void bridge::eval_for(const document_ref& document, std::string script) {
  // A script meant for an earlier document, or for a call with no known context, goes nowhere.
  if (!view_ || document.number != document_.load() || document.context.empty()) return;
  view_->eval_in(document.context, std::move(script));
}

void bridge::reply(std::uint64_t id, const document_ref& document, command_result result) {
  // The page's settle receives the call id, whether the call succeeded, and either the value or
  // the error's message; the error code is not sent.
  std::string script = "window.__SORBEL_BRIDGE__&&__SORBEL_BRIDGE__.settle(" + std::to_string(id) + ",";
  if (result) {
    script += "true," + dump(*result) + ")";
  } else {
    script += "false," + dump(json(result.error().message)) + ")";
  }
  // Checked where the script leaves, on the main thread, in the order of document changes.
  options_.post([this, document, script = std::move(script)]() mutable { eval_for(document, std::move(script)); });
}

void bridge::handle_new_document() {
  // Every document_ref taken before this no longer equals the count, so eval_for drops late
  // replies and deliveries meant for the old page.
  ++document_;
  {
    std::lock_guard lock(channels_mutex_);
    // The old document's channel ids go, so send finds nothing for them.
    channels_.clear();
  }
  core_->forget_listeners();
  for (auto& [name, service] : services_) service->forget_page();
}

void bridge::handle_call(std::string_view payload, const webview::call_origin& origin) {
  // Parsed without exceptions: text that is not JSON yields a discarded value, which is not an
  // object, so the call is dropped.
  auto call = json::parse(payload, nullptr, false);
  // A call without an unsigned id is dropped unanswered, since settle could not name it.
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_unsigned()) return;
  const auto id = call["id"].get<std::uint64_t>();
  // Replies go to the window's top document; a call from any other frame
  // cannot be answered there without reaching the wrong page.
  if (!origin.top_frame) return;
  // The document is fixed here, so an answer that arrives after the page changed is dropped.
  const document_ref document{document_.load(), origin.context};
  auto refuse = [&](error_code code, std::string message) { reply(id, document, error{code, std::move(message)}); };

  auto key = call.find("key");
  // The key is checked before anything else, so a caller without it learns nothing about which
  // commands exist.
  if (key == call.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), key_hex_)) {
    return refuse(error_code::invalid_key, "invalid invocation key");
  }
  auto service_it = call.find("service");
  auto command_it = call.find("command");
  if (service_it == call.end() || !service_it->is_string() || command_it == call.end() || !command_it->is_string()) {
    return refuse(error_code::malformed_command, "malformed command");
  }
  const auto& service = service_it->get_ref<const std::string&>();
  const auto& command = command_it->get_ref<const std::string&>();
  const std::string name = service + "." + command;
  // The call must come from the granted window, at the host's origin, for a command in one of the
  // grant's sets.
  if (origin.window != grant_.window || origin.origin != options_.host_origin || !granted(grant_, service, command)) {
    return refuse(error_code::not_allowed, "command " + name + " not allowed");
  }
  auto target = services_.find(service);
  if (target == services_.end() || !target->second->has_command(command)) {
    return refuse(error_code::not_found, "command " + name + " not found");
  }
  // Missing or null arguments become an empty record; any other value that is not an object is
  // refused.
  json args = call.value("args", json::object());
  if (args.is_null()) args = json::object();
  if (!args.is_object()) return refuse(error_code::invalid_arguments, "the arguments of " + name + " are not a record");

  // For a scoped command the named argument must be a string: an http address must pass the allow
  // and deny lists, and a path must lie in the file scope.
  if (const auto* scope = find_scope(grant_, service, command)) {
    auto value = args.find(std::string(scope->argument));
    if (value == args.end() || !value->is_string()) {
      return refuse(error_code::invalid_arguments, "the " + std::string(scope->argument) + " argument of " + name + " is missing");
    }
    const auto& text = value->get_ref<const std::string&>();
    switch (scope->kind) {
      case config::scope_kind::http_url:
        if (!http_url_allowed(grant_, text)) return refuse(error_code::forbidden, "address not allowed: " + text);
        break;
      case config::scope_kind::fs_path:
        if (!scope_.allows(text)) return refuse(error_code::forbidden, "forbidden path: " + text);
        break;
    }
  }

  // A channel belongs to the calling document: its service gets an id of the
  // host's, so a later document's channel of the same number gets nothing of it.
  if (auto channel = args.find("channel"); channel != args.end() && channel->is_number_unsigned()) {
    std::lock_guard lock(channels_mutex_);
    const auto host_channel = next_channel_++;
    // If the page's channel 3 becomes host channel 12, the service sends on 12 and send turns it
    // back into page channel 3 for this document.
    channels_[host_channel] = {document, channel->get<std::uint64_t>()};
    *channel = host_channel;
  }

  // Exactly one answer per call, from whichever thread the service finishes on.
  auto once = std::make_shared<std::once_flag>();
  // core's listen reads the caller only while this synchronous call runs; it is cleared when the
  // service returns, even if the answer comes later.
  core_->set_caller(document);
  target->second->call(command, args, [this, id, document, once](command_result result) {
    // Any later answer from the service is ignored.
    std::call_once(*once, [&] { reply(id, document, std::move(result)); });
  });
  core_->set_caller({});
}

bool bridge::handle_new_window(std::string_view url) {
  std::string text(url);
  // about:blank and an empty address open inside the web view, where the page can write into them.
  if (text == "about:blank" || text.empty()) return true;
  auto parts = parse_url(text);
  // An address that cannot be parsed, or any scheme other than http and https, opens nothing.
  if (!parts) return false;
  if (parts->scheme == "http" || parts->scheme == "https") {
    auto own = parse_url(options_.host_origin);
    // Scheme, host and port must all match the host's origin; ports include defaults, so an
    // explicit :80 on http still counts as the host's own.
    if (own && own->scheme == parts->scheme && own->host == parts->host && own->port == parts->port) {
      // In the window's router, by the fragment it routes by; an address
      // written as a plain path means the same route.
      std::string route = parts->path + (parts->query ? "?" + *parts->query : "");
      // A fragment that starts with "/" is the route and wins over the path, so
      // ".../#/recipe?recipeId=7" routes to "/recipe?recipeId=7".
      if (parts->fragment && parts->fragment->starts_with('/')) route = *parts->fragment;
      route = plain_route(route);
      // The root route changes nothing, and no window opens for the host's own origin.
      if (route != "/" && !route.empty()) run_in_page(route_script(route));
      return false;
    }
    // Outside http(s) addresses go to the browser when a handler is set; the new window is refused
    // either way.
    if (options_.open_external) options_.open_external(text);
  }
  return false;
}

void bridge::hand_files(std::vector<std::string> paths, std::uint64_t input, services::reply_fn reply) {
  options_.post([this, paths = std::move(paths), input, reply = std::move(reply)]() mutable {
    // With no view attached, the page is told the files did not go in.
    if (!view_) return reply(json(false));
    view_->hand_files(std::move(paths),
                     "window.__SORBEL_BRIDGE__&&__SORBEL_BRIDGE__.fileInput(" + std::to_string(input) + ")",
                     [reply = std::move(reply)](bool handed) { reply(json(handed)); });
  });
}

void bridge::emit(std::string_view event, nlohmann::json payload) {
  // Posted, so listeners are reached on the main thread whatever thread the service calls from.
  options_.post([this, event = std::string(event), payload = std::move(payload)] { core_->deliver(event, payload); });
}

void bridge::send(std::uint64_t channel, nlohmann::json message) {
  channel_owner owner{};
  {
    std::lock_guard lock(channels_mutex_);
    const auto it = channels_.find(channel);
    if (it == channels_.end()) return;  // no page's, or the old document's
    owner = it->second;
  }
  // The message reaches the page under the page's own channel number, not the host's.
  auto script = "window.__SORBEL_BRIDGE__&&__SORBEL_BRIDGE__.deliver(" + std::to_string(owner.page_channel) + "," +
                dump(message) + ")";
  // Checked again where the script leaves, as replies are: the document may change meanwhile.
  options_.post([this, document = owner.document, script = std::move(script)]() mutable {
    eval_for(document, std::move(script));
  });
}

}  // namespace sorbel::bridge
