#include "services/http_client.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>

#include "services/bytes.hpp"

namespace sorbel::services {
namespace {

bool status_has_no_body(long status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

std::string normalize_method(std::string method) {
  static constexpr std::string_view known[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (auto k : known) {
    if (upper == k) return upper;
  }
  return method;
}

json head_to_json(const response_head& head, std::uint64_t body_id) {
  json headers = json::array();
  for (const auto& [name, value] : head.headers) headers.push_back(json::array({name, value}));
  return json{{"status", head.status}, {"statusText", head.status_text}, {"url", head.url},
              {"headers", std::move(headers)}, {"bodyId", body_id}, {"localNetwork", head.local_network}};
}

}  // namespace

struct http_client_service::request {
  std::uint64_t id;
  transfer_request spec;

  std::mutex mutex;
  std::condition_variable room;  // the transfer waits here while the buffer is full
  bool sent = false;
  bool head_ready = false;
  bool finished = false;
  bool no_body = false;
  std::atomic<bool> cancelled = false;
  std::optional<sorbel::error> error;
  response_head head;
  std::string buffer;
  std::size_t buffer_offset = 0;
  reply_fn pending_send;
  reply_fn pending_read;

  std::size_t unread() const { return buffer.size() - buffer_offset; }
};

http_client_service::http_client_service(http_settings settings)
    : command_service("http"), settings_(std::move(settings)) {
  on("open", [this](const json& args, reply_fn reply) { do_open(args, std::move(reply)); });
  on("send", [this](const json& args, reply_fn reply) { do_send(arg_id(args, "id"), std::move(reply)); });
  on("read_body", [this](const json& args, reply_fn reply) { do_read(arg_id(args, "id"), std::move(reply)); });
  on("cancel", [this](const json& args, reply_fn reply) { do_cancel(arg_id(args, "id"), std::move(reply)); });
  on("cancel_body", [this](const json& args, reply_fn reply) { do_cancel(arg_id(args, "id"), std::move(reply)); });
}

http_client_service::~http_client_service() {
  std::list<transfer_thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, r] : requests_) {
      r->cancelled = true;
      std::lock_guard rl(r->mutex);
      r->room.notify_all();
    }
    threads = std::move(threads_);
  }
  threads.clear();  // joins every transfer
}

// Ends the transfer and fails whatever the page still waits for.
void http_client_service::stop(request& r) {
  r.cancelled = true;
  reply_fn send, read;
  {
    std::lock_guard rl(r.mutex);
    send = std::move(r.pending_send);
    read = std::move(r.pending_read);
    r.pending_send = nullptr;
    r.pending_read = nullptr;
    r.room.notify_all();
  }
  if (send) send(cancelled_error());
  if (read) read(cancelled_error());
}

void http_client_service::forget_page() {
  std::map<std::uint64_t, std::shared_ptr<request>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(requests_);
  }
  for (auto& [id, r] : gone) stop(*r);
}

std::size_t http_client_service::open_requests() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::shared_ptr<http_client_service::request> http_client_service::find(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(id);
  return it == requests_.end() ? nullptr : it->second;
}

void http_client_service::forget(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  requests_.erase(id);
}

void http_client_service::do_open(const json& args, reply_fn reply) {
  transfer_request spec;
  spec.method = normalize_method(args.value("method", std::string("GET")));
  spec.url = arg_string(args, "url");
  if (auto it = args.find("publicOnly"); it != args.end() && it->is_boolean()) spec.public_only = it->get<bool>();
  if (!is_http_token(spec.method)) {
    reply(error{error_code::invalid_arguments, "invalid HTTP method: " + spec.method});
    return;
  }
  if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
    for (const auto& pair : *it) {
      auto name = pair.at(0).get<std::string>();
      auto value = pair.at(1).get<std::string>();
      if (!is_http_token(name)) {
        reply(error{error_code::invalid_arguments, "invalid header name: " + name});
        return;
      }
      if (!is_header_value(value)) {
        reply(error{error_code::invalid_arguments, "invalid value for header " + name});
        return;
      }
      spec.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (auto it = args.find("data"); it != args.end() && !it->is_null()) {
    auto bytes = from_base64(it->get<std::string>());
    if (!bytes) {
      reply(error{error_code::invalid_arguments, "request data is not base64"});
      return;
    }
    spec.body = std::string(bytes->begin(), bytes->end());
  }
  auto r = std::make_shared<request>();
  r->spec = std::move(spec);
  {
    std::lock_guard lock(mutex_);
    if (requests_.size() >= settings_.max_open_requests) {
      reply(error{error_code::busy, "too many open requests"});
      return;
    }
    r->id = next_id_++;
    requests_.emplace(r->id, r);
  }
  reply(json(r->id));
}

void http_client_service::do_send(std::uint64_t id, reply_fn reply) {
  auto r = find(id);
  if (!r) {
    reply(error{error_code::not_found, "unknown request " + std::to_string(id)});
    return;
  }
  {
    std::lock_guard rl(r->mutex);
    if (r->sent) {
      reply(error{error_code::busy, "request " + std::to_string(id) + " was already sent"});
      return;
    }
    r->sent = true;
    r->pending_send = std::move(reply);
  }
  std::lock_guard lock(mutex_);
  threads_.remove_if([](const transfer_thread& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back({std::jthread([this, r, done] {
                        run_transfer(r);
                        done->store(true);
                      }),
                      done});
}

void http_client_service::run_transfer(std::shared_ptr<request> r) {
  transfer_callbacks callbacks;
  callbacks.cancelled = [&] { return r->cancelled.load(); };
  callbacks.on_head = [&](const response_head& head) {
    reply_fn send;
    {
      std::lock_guard rl(r->mutex);
      r->head = head;
      r->head_ready = true;
      r->no_body = status_has_no_body(head.status);
      send = std::move(r->pending_send);
    }
    if (send) send(head_to_json(head, r->id));
  };
  callbacks.on_data = [&](std::string_view chunk) {
    std::unique_lock rl(r->mutex);
    if (r->no_body) return true;
    r->room.wait(rl, [&] { return r->cancelled || r->unread() < settings_.buffer_limit; });
    if (r->cancelled) return false;
    r->buffer.append(chunk);
    if (r->pending_read) {
      auto read = std::move(r->pending_read);
      r->pending_read = nullptr;
      rl.unlock();
      do_read(r->id, std::move(read));
    }
    return true;
  };

  auto done = perform_transfer(r->spec, settings_.transfer, callbacks);

  reply_fn send, read;
  {
    std::lock_guard rl(r->mutex);
    r->finished = true;
    if (!done) r->error = done.error();
    send = std::move(r->pending_send);
    read = std::move(r->pending_read);
    r->pending_send = nullptr;
    r->pending_read = nullptr;
  }
  if (send) {
    forget(r->id);
    send(done ? error{error_code::network, "no response"} : done.error());
  }
  if (read) do_read(r->id, std::move(read));
}

void http_client_service::do_read(std::uint64_t id, reply_fn reply) {
  auto r = find(id);
  if (!r) {
    reply(error{error_code::not_found, "unknown body " + std::to_string(id)});
    return;
  }
  std::unique_lock rl(r->mutex);
  if (!r->head_ready) {
    rl.unlock();
    reply(error{error_code::busy, "request " + std::to_string(id) + " has no response yet"});
    return;
  }
  if (r->pending_read) {
    rl.unlock();
    reply(error{error_code::busy, "body " + std::to_string(id) + " is already being read"});
    return;
  }
  if (r->unread() > 0 && !r->no_body) {
    std::size_t n = std::min(r->unread(), settings_.max_chunk);
    std::string chunk;
    chunk.reserve(n + 1);
    chunk.append(r->buffer, r->buffer_offset, n);
    chunk.push_back('\0');
    r->buffer_offset += n;
    // Drop what was read once it is most of the buffer, so it cannot grow without end.
    if (r->buffer_offset == r->buffer.size()) {
      r->buffer.clear();
      r->buffer_offset = 0;
    } else if (r->buffer_offset > r->buffer.size() / 2) {
      r->buffer.erase(0, r->buffer_offset);
      r->buffer_offset = 0;
    }
    r->room.notify_all();
    rl.unlock();
    reply(json(to_base64(chunk)));
    return;
  }
  if (r->no_body || r->finished) {
    auto failed = r->error;
    rl.unlock();
    forget(id);
    if (failed && !r->no_body) {
      reply(*failed);
    } else {
      reply(json(to_base64(std::string_view("\x01", 1))));
    }
    return;
  }
  r->pending_read = std::move(reply);
}

void http_client_service::do_cancel(std::uint64_t id, reply_fn reply) {
  auto r = find(id);
  if (r) {
    forget(id);
    stop(*r);
  }
  reply(json(nullptr));
}

}  // namespace sorbel::services
