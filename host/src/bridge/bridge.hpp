#pragma once
// The page-to-host bridge. It injects the host's page scripts, decodes each
// call the page posts, checks it in a fixed order (invocation key, the
// window's grant, a service that answers it, the argument's scope), routes it
// to its service, and sends replies, events and channel messages back through
// the web view. Calls arrive and replies leave on the main thread; services
// may reply from any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invocation_key.hpp"
#include "config/permissions.hpp"
#include "services/events.hpp"
#include "services/file_scope.hpp"
#include "services/service.hpp"
#include "webview/web_view.hpp"

namespace sorbel::bridge {

struct bridge_options {
  std::string host_origin;  // e.g. "http://sorbel.localhost"
  invocation_key key;
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  // Runs a task on the main thread; safe to call from any thread.
  std::function<void(std::function<void()>)> post;
  // Opens an outside address in the user's browser.
  std::function<void(const std::string& url)> open_external;
};

class bridge final : public services::event_sink {
 public:
  static constexpr std::string_view binding_name = "__sorbelPost";

  // The bridge exists before the window, so services can be built with it as
  // their event sink; what they send before `attach` reaches no page.
  // Dropped files join `scope`.
  bridge(const config::window_grant& grant, services::file_scope& scope, bridge_options options);
  ~bridge() override;

  // Services are not owned; they must outlive the bridge. Order of adding is
  // the order of registration.
  void add_service(services::service& service);

  // Injects the page scripts into the window's web view, binds the call
  // function and takes over the windows the page opens. Main thread.
  void attach(webview::web_view& view);

  // One call from the page, as the web view delivers it.
  void handle_call(std::string_view payload, const webview::call_origin& origin);

  // Whether a window the page opens may open inside the web view: only
  // about:blank (a window the page writes into). An address of the host's own
  // origin opens in the window's router instead, since only the window may
  // hold the origin; outside http(s) addresses go to the browser; anything
  // else is dropped.
  bool handle_new_window(std::string_view url);

  // Files dragged over the window: dropped ones become readable for this run,
  // and each phase is announced as a "drag-enter", "drag-over", "drag-drop" or
  // "drag-leave" event. Main thread.
  void handle_file_drop(const webview::file_drop& drop);

  // Puts the files at `paths`, in order, into the page's file input `input`
  // (see fs.js); replies whether they went in. Safe from any thread.
  void hand_files(std::vector<std::string> paths, std::uint64_t input, services::reply_fn reply);

  // The top frame committed a new document: replies to the old one's calls
  // are dropped, its listeners go and every service forgets it. Main thread.
  void handle_new_document();

  void emit(std::string_view event, nlohmann::json payload) override;
  void send(std::uint64_t channel, nlohmann::json message) override;

  // The scripts in injection order, for the web view and for tests.
  std::vector<std::string> page_scripts() const;

 private:
  class core;
  // Where a call came from: the host's count of the top frame's documents,
  // checked where a script leaves, and the browser's own name of the
  // document, which the script is evaluated in. The count moves only when the
  // host hears of a new document; the context holds from the browser's commit.
  struct document_ref {
    std::uint64_t number = 0;
    std::string context;
  };
  void reply(std::uint64_t id, const document_ref& document, services::command_result result);
  // Main thread: into that document, or nowhere.
  void eval_for(const document_ref& document, std::string script);
  void run_in_page(std::string script);

  webview::web_view* view_ = nullptr;
  const config::window_grant& grant_;
  services::file_scope& scope_;
  bridge_options options_;
  std::string key_hex_;
  std::unique_ptr<core> core_;
  std::atomic<std::uint64_t> document_ = 1;  // counts the top frame's documents
  // Channels the services send on, by the id they were given: the calling
  // document and the page's own id. Page ids restart in every document.
  struct channel_owner {
    document_ref document;
    std::uint64_t page_channel;
  };
  std::mutex channels_mutex_;
  std::map<std::uint64_t, channel_owner> channels_;
  std::uint64_t next_channel_ = 1;
  std::map<std::string, services::service*, std::less<>> services_;
};

}  // namespace sorbel::bridge
