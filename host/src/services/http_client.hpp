#pragma once
// The page's web requests: open a request, send it (the head of the final
// response after redirects), read its body in chunks, cancel either step.
// Each sent request runs its transfer on a thread of its own, since a body
// read can wait on the network for as long as the page keeps it open.
//
// A body that comes faster than the page reads it spills to files in the
// spool folder; a read that names a file input of the page (`into`) then gets
// the whole files waiting (a few) put into that input, which the browser reads
// from disk, so the bytes never cross the DevTools pipe, whose large messages
// are slow. Its answer says how many went in and whether the body ends there.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "services/body_spool.hpp"
#include "services/command_service.hpp"
#include "services/transfer.hpp"

namespace sorbel::services {

struct http_settings {
  transfer_options transfer;
  std::size_t max_open_requests = 64;
  std::size_t max_chunk = 64u << 10;    // bytes per body read: larger replies cost the web view more per byte
  std::size_t buffer_limit = 8u << 20;  // unread bytes before the transfer waits, without a spool

  // Puts spooled files, in order, into the page's file input and replies whether they went in.
  using hand_over_fn = std::function<void(std::vector<std::string> paths, std::uint64_t input, reply_fn reply)>;
  // Without both, bodies stay in memory and every read is answered in base64.
  spool_folder* spool = nullptr;
  hand_over_fn hand_over;
  std::size_t memory_limit = 64u << 10;   // unread bytes kept in memory before they spill to a file
  std::size_t piece_size = 8u << 20;      // bytes per spooled file at most
  std::size_t min_piece = 1u << 20;       // a shorter file is handed over only at the body's end or a pause
  std::uint64_t spool_limit = 64u << 20;  // unread spooled bytes before the transfer waits
  // Each hand-over costs the web view a few round trips, so the pieces waiting go in together.
  std::size_t pieces_per_hand_over = 4;
  // Pieces in the page's hands at most (the page reads two inputs' worth at
  // once), so a page cannot keep the whole body on disk.
  std::size_t max_in_hand = 8;
};

class http_client_service : public command_service {
 public:
  explicit http_client_service(http_settings settings);
  ~http_client_service() override;

  std::size_t open_requests() const;
  // Cancels every request of the page that went and frees its records.
  void forget_page() override;

  // Kept in the source file; named here for its helpers there.
  struct request;
  struct body_answer;

 private:
  struct transfer_thread {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void do_open(const json& args, reply_fn reply);
  void do_send(std::uint64_t id, reply_fn reply);
  void do_read(std::uint64_t id, std::optional<std::uint64_t> into, reply_fn reply);
  void serve(const std::shared_ptr<request>& r, bool paused);
  void end_body(request& r);
  void deliver(const std::shared_ptr<request>& r, body_answer answer, std::optional<std::uint64_t> into, reply_fn reply);
  bool spooling() const { return settings_.spool != nullptr && static_cast<bool>(settings_.hand_over); }
  void do_cancel(std::uint64_t id, reply_fn reply);
  void run_transfer(std::shared_ptr<request> r);
  static void stop(request& r);
  std::shared_ptr<request> find(std::uint64_t id);
  void forget(std::uint64_t id);

  http_settings settings_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<request>> requests_;
  std::list<transfer_thread> threads_;
};

}  // namespace sorbel::services
