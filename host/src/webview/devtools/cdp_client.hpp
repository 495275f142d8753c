#pragma once
// A DevTools protocol client over a pair of descriptors it owns: JSON messages,
// each ended by a NUL byte. Replies are matched to commands by id; everything
// else is an event.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"

namespace sorbel::webview::devtools {

using json = nlohmann::json;

class cdp_client {
 public:
  // `error` is null on success; `result` is then the command's result object.
  using reply_fn = std::function<void(const json& result, const json* error)>;
  // Events: method, params, session id ("" for the browser).
  using event_fn = std::function<void(std::string_view method, const json& params, std::string_view session)>;

  cdp_client(unique_fd write_fd, unique_fd read_fd) : write_fd_(std::move(write_fd)), read_fd_(std::move(read_fd)) {}

  void on_event(event_fn handler) { on_event_ = std::move(handler); }

  // Thread-safe. Returns false when the pipe is closed.
  bool send(std::string_view method, json params = json::object(), std::string_view session = {},
            reply_fn reply = {});

  // The same with the params given as JSON text already, so a large
  // argument is not serialised twice.
  bool send_raw(std::string_view method, std::string_view params_json, std::string_view session = {},
                reply_fn reply = {});

  // Reads what is available and dispatches whole messages (loop thread).
  // Returns false at end of file or on a read error.
  bool read_available();

  int read_fd() const { return read_fd_.get(); }

  // Feeds bytes as if read from the pipe; exposed for the reader's own tests.
  void feed(std::string_view bytes);

 private:
  void dispatch(std::string_view message);

  unique_fd write_fd_;
  unique_fd read_fd_;
  std::mutex mutex_;
  int next_id_ = 1;
  std::map<int, reply_fn> pending_;
  std::string buffer_;
  event_fn on_event_;
};

}  // namespace sorbel::webview::devtools
