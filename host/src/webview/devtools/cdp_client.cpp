/*
 * Frames DevTools protocol commands as JSON text ended by a NUL on the write descriptor, and
 * splits what comes in on the read descriptor into messages at each NUL. send serialises the
 * params and passes them to send_raw, which numbers the command and stores its reply callback
 * under that id. dispatch later finds the callback by the reply's id, removes it and runs it once;
 * a message without an integer id goes to the event handler. The mutex guards the id counter and
 * the pending map, so sends may come from other threads while reading stays on one.
 */
#include "webview/devtools/cdp_client.hpp"

#include <unistd.h>

#include <cerrno>

namespace sorbel::webview::devtools {

bool cdp_client::send(std::string_view method, json params, std::string_view session, reply_fn reply) {
  // The replace error handler puts a replacement character in place of invalid UTF-8 instead of
  // throwing, so bad bytes in a string cannot make a send fail.
  return send_raw(method, params.dump(-1, ' ', false, json::error_handler_t::replace), session, std::move(reply));
}

bool cdp_client::send_raw(std::string_view method, std::string_view params_json, std::string_view session,
                          reply_fn reply) {
  std::lock_guard lock(mutex_);
  const int id = next_id_++;
  std::string text = "{\"id\":" + std::to_string(id) + ",\"method\":" + json(std::string(method)).dump();
  if (!session.empty()) text += ",\"sessionId\":" + json(std::string(session)).dump();
  text += ",\"params\":";
  text += params_json;
  text += '}';
  text += '\0';
  if (!write_all(write_fd_.get(), text)) return false;
  // The lock is still held here, so dispatch cannot look up this id before its callback is stored.
  if (reply) pending_.emplace(id, std::move(reply));
  return true;
}

bool cdp_client::read_available() {
  char chunk[64 * 1024];
  const auto n = read(read_fd_.get(), chunk, sizeof chunk);
  // An interrupted or would-block read means nothing is there yet, not that the pipe closed; a
  // zero-byte read is end of file.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  return true;
}

void cdp_client::feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::size_t start = 0;
  // For a buffer holding "A\0B\0C", A and B are dispatched, start ends at 4, and "C" waits for the
  // rest of its message.
  for (auto end = buffer_.find('\0'); end != std::string::npos; end = buffer_.find('\0', start)) {
    // Copy out first: a handler may feed or send, which touches the buffer.
    const std::string message = buffer_.substr(start, end - start);
    start = end + 1;
    dispatch(message);
  }
  buffer_.erase(0, start);
}

void cdp_client::dispatch(std::string_view text) {
  auto message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    reply_fn reply;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id->get<int>());
      // A reply that no callback waits for, because none was given, is dropped rather than passed
      // on as an event.
      if (it == pending_.end()) return;
      reply = std::move(it->second);
      pending_.erase(it);
    }
    if (auto error = message.find("error"); error != message.end()) {
      reply(json::object(), &*error);
    } else {
      reply(message.value("result", json::object()), nullptr);
    }
    return;
  }
  if (!on_event_) return;
  const auto method = message.value("method", std::string());
  const auto session = message.value("sessionId", std::string());
  on_event_(method, message.value("params", json::object()), session);
}

}  // namespace sorbel::webview::devtools
