#include "services/http_client.hpp"

#include <algorithm>
#include <chrono>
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

// What a body read is answered with, settled under the request's lock and sent after it.
struct http_client_service::body_answer {
  enum class kind { wait, bytes, files, end, failed } what = kind::wait;
  std::string data;                // bytes: the chunk and its 0 marker
  std::vector<std::string> paths;  // files: the pieces to hand over, in order
  bool last = false;               // files: the body ends with them
  sorbel::error problem{};
};

struct http_client_service::request {
  // A run of the body in order: in memory, or in a spooled file.
  struct segment {
    std::string memory;
    spool_file file;
    std::uint64_t offset = 0;  // bytes read from it
    bool closed = false;       // nothing more comes into it
    std::uint64_t size() const { return file ? file.size() : memory.size(); }
    std::uint64_t unread() const { return size() - offset; }
  };

  std::uint64_t id;
  transfer_request spec;

  std::mutex mutex;
  std::condition_variable room;  // the transfer waits here while too much is unread
  bool sent = false;
  bool head_ready = false;
  bool finished = false;
  bool no_body = false;
  bool spilled = false;  // once the body outran the page it goes on in files
  std::atomic<bool> cancelled = false;
  std::optional<sorbel::error> error;
  std::optional<sorbel::error> spool_error;
  response_head head;
  std::deque<segment> segments;  // only the last one may be open
  std::uint64_t unread = 0;
  // Files put into the page's inputs, by input: the page reads a few at once
  // and asks into an input again only once it has read what that input held.
  std::deque<std::pair<std::uint64_t, spool_file>> handed;
  std::chrono::steady_clock::time_point last_data;
  reply_fn pending_send;
  reply_fn pending_read;
  std::optional<std::uint64_t> pending_into;

  void drop_body() {
    segments.clear();
    handed.clear();
    unread = 0;
  }
};

http_client_service::http_client_service(http_settings settings)
    : command_service("http"), settings_(std::move(settings)) {
  on("open", [this](const json& args, reply_fn reply) { do_open(args, std::move(reply)); });
  on("send", [this](const json& args, reply_fn reply) { do_send(arg_id(args, "id"), std::move(reply)); });
  // read_body {id, into}: `into` names a file input of the page, which may get the next piece as a file.
  on("read_body", [this](const json& args, reply_fn reply) {
    std::optional<std::uint64_t> into;
    if (auto it = args.find("into"); it != args.end() && !it->is_null()) into = it->get<std::uint64_t>();
    do_read(arg_id(args, "id"), into, std::move(reply));
  });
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
    r.drop_body();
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

namespace {

using steady = std::chrono::steady_clock;

// A read that wants a file waits this long after the last bytes before it
// takes a short one, so a body that pauses still reaches the page.
constexpr auto read_pause = std::chrono::milliseconds(50);

}  // namespace

// Keeps one chunk of the body; only the last segment grows, and a file no further than a piece.
static result<void> keep(http_client_service::request& r, std::string_view chunk, const http_settings& s,
                         bool spooling) {
  while (!chunk.empty()) {
    if (r.segments.empty() || r.segments.back().closed) r.segments.emplace_back();
    auto* back = &r.segments.back();
    if (spooling && !back->file && (r.spilled || back->unread() + chunk.size() > s.memory_limit)) {
      auto file = s.spool->create();
      if (!file) return file.error();
      // What waits in memory starts the first file, so the page gets it with
      // the file and not by a read of its own.
      if (back->unread() > 0) {
        if (auto wrote = file->append(std::string_view(back->memory).substr(back->offset)); !wrote) return wrote;
      }
      back->memory.clear();
      back->offset = 0;
      back->file = std::move(*file);
      r.spilled = true;
    }
    auto part = chunk;
    if (back->file) {
      part = chunk.substr(0, static_cast<std::size_t>(s.piece_size - back->file.size()));
      if (auto wrote = back->file.append(part); !wrote) return wrote;
      if (back->file.size() >= s.piece_size) back->closed = true;
    } else {
      back->memory.append(part);
    }
    r.unread += part.size();
    chunk.remove_prefix(part.size());
  }
  return success();
}

// The answer to a read from what the body has now; `kind::wait` when it must wait for more.
static http_client_service::body_answer take(http_client_service::request& r, const http_settings& s,
                                              std::optional<std::uint64_t> into, bool paused) {
  using body_answer = http_client_service::body_answer;
  using kind = body_answer::kind;
  while (!r.segments.empty() && r.segments.front().closed && r.segments.front().unread() == 0) r.segments.pop_front();
  if (!r.no_body && !r.segments.empty() && r.segments.front().unread() > 0) {
    auto& front = r.segments.front();
    if (into && front.file && front.offset == 0) {
      // The whole pieces waiting, or else the one still being written once it
      // is worth a hand-over (or nothing more comes for now).
      const auto most = std::max<std::size_t>(1, std::min(s.pieces_per_hand_over, s.max_in_hand));
      std::size_t n = 0;
      for (const auto& seg : r.segments) {
        if (n == most || !seg.file || seg.offset != 0 || !seg.closed) break;
        ++n;
      }
      if (n == 0) {
        if (!r.finished && !paused && front.size() < s.min_piece) return {};
        n = 1;
      }
      body_answer a{kind::files, {}, {}, false, {}};
      for (; n > 0; --n) {
        auto& piece = r.segments.front();
        a.paths.push_back(piece.file.path().string());
        r.unread -= piece.size();
        if (r.handed.size() >= s.max_in_hand) r.handed.pop_front();
        r.handed.emplace_back(*into, std::move(piece.file));
        r.segments.pop_front();
      }
      // Said with the files, so the page needs no read of its own for the end.
      a.last = r.finished && !r.error && r.segments.empty();
      r.room.notify_all();
      return a;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(front.unread(), s.max_chunk));
    std::string chunk;
    if (front.file) {
      auto bytes = front.file.read(front.offset, n);
      if (!bytes) return {kind::failed, {}, {}, false, bytes.error()};
      chunk = std::move(*bytes);
    } else {
      chunk.reserve(n + 1);
      chunk.append(front.memory, front.offset, n);
    }
    chunk.push_back('\0');
    front.offset += n;
    r.unread -= n;
    // Drop what was read once it is most of the buffer, so it cannot grow without end.
    if (!front.file && front.offset > front.memory.size() / 2) {
      front.memory.erase(0, front.offset);
      front.offset = 0;
    }
    if (front.closed && front.unread() == 0) r.segments.pop_front();
    r.room.notify_all();
    return {kind::bytes, std::move(chunk), {}, false, {}};
  }
  if (!r.no_body && !r.finished) return {};
  if (r.error && !r.no_body) return {kind::failed, {}, {}, false, *r.error};
  return {kind::end, {}, {}, false, {}};
}

void http_client_service::deliver(const std::shared_ptr<request>& r, body_answer answer, std::optional<std::uint64_t> into,
                                  reply_fn reply) {
  using kind = body_answer::kind;
  switch (answer.what) {
    case kind::wait:
      return;
    case kind::bytes:
      return reply(json(to_base64(answer.data)));
    case kind::end:
      end_body(*r);
      return reply(json(to_base64(std::string_view("\x01", 1))));
    case kind::failed:
      end_body(*r);
      return reply(answer.problem);
    case kind::files: {
      const json handed_reply{{"files", answer.paths.size()}, {"end", answer.last}};
      settings_.hand_over(std::move(answer.paths), *into,
                          [this, r, last = answer.last, handed_reply, reply = std::move(reply)](command_result handed) {
        if (handed && handed->is_boolean() && handed->get<bool>()) {
          if (last) end_body(*r);
          return reply(handed_reply);
        }
        // The pieces cannot reach the page: the body would have a hole, so it ends here.
        forget(r->id);
        stop(*r);
        reply(error{error_code::io, "the response body could not be given to the page"});
      });
      return;
    }
  }
}

// The body has had its last answer. Files still in the page's hands stay until
// it says it is done with them (cancel_body), as it may still be reading one.
void http_client_service::end_body(request& r) {
  bool keep = false;
  {
    std::lock_guard rl(r.mutex);
    keep = !r.handed.empty();
    r.cancelled = true;  // a transfer still running has nobody to read it
    r.room.notify_all();
  }
  if (!keep) forget(r.id);
}

void http_client_service::serve(const std::shared_ptr<request>& r, bool paused) {
  body_answer answer;
  reply_fn read;
  std::optional<std::uint64_t> into;
  {
    std::lock_guard rl(r->mutex);
    if (!r->pending_read) return;
    answer = take(*r, settings_, r->pending_into, paused);
    if (answer.what == body_answer::kind::wait) return;
    read = std::move(r->pending_read);
    r->pending_read = nullptr;
    into = r->pending_into;
  }
  deliver(r, std::move(answer), into, std::move(read));
}

void http_client_service::run_transfer(std::shared_ptr<request> r) {
  transfer_callbacks callbacks;
  callbacks.cancelled = [&] {
    if (r->cancelled) return true;
    bool due = false;
    {
      std::lock_guard rl(r->mutex);
      due = r->pending_read && r->pending_into && r->unread > 0 && steady::now() - r->last_data >= read_pause;
    }
    if (due) serve(r, true);
    return r->cancelled.load();
  };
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
    {
      std::unique_lock rl(r->mutex);
      if (r->no_body) return true;
      const std::uint64_t limit = spooling() ? settings_.spool_limit : settings_.buffer_limit;
      r->room.wait(rl, [&] { return r->cancelled || r->unread < limit; });
      if (r->cancelled) return false;
      if (auto kept = keep(*r, chunk, settings_, spooling()); !kept) {
        r->spool_error = kept.error();
        return false;
      }
      r->last_data = steady::now();
    }
    serve(r, false);
    return true;
  };

  auto done = perform_transfer(r->spec, settings_.transfer, callbacks);

  reply_fn send;
  {
    std::lock_guard rl(r->mutex);
    r->finished = true;
    if (r->spool_error) {
      r->error = r->spool_error;
    } else if (!done) {
      r->error = done.error();
    }
    if (!r->segments.empty()) r->segments.back().closed = true;
    send = std::move(r->pending_send);
    r->pending_send = nullptr;
  }
  if (send) {
    forget(r->id);
    send(r->spool_error ? *r->spool_error : done ? error{error_code::network, "no response"} : done.error());
  }
  serve(r, false);
}

void http_client_service::do_read(std::uint64_t id, std::optional<std::uint64_t> into, reply_fn reply) {
  auto r = find(id);
  if (!r) {
    reply(error{error_code::not_found, "unknown body " + std::to_string(id)});
    return;
  }
  if (!spooling()) into.reset();
  body_answer answer;
  {
    std::unique_lock rl(r->mutex);
    if (!r->head_ready || r->pending_read) {
      const bool early = !r->head_ready;
      rl.unlock();
      if (early) return reply(error{error_code::busy, "request " + std::to_string(id) + " has no response yet"});
      return reply(error{error_code::busy, "body " + std::to_string(id) + " is already being read"});
    }
    // The page asks into an input only once it has read the file that input held.
    std::erase_if(r->handed, [&](const auto& h) { return into && h.first == *into; });
    answer = take(*r, settings_, into, false);
    if (answer.what == body_answer::kind::wait) {
      r->pending_read = std::move(reply);
      r->pending_into = into;
      return;
    }
  }
  deliver(r, std::move(answer), into, std::move(reply));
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
