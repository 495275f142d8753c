#pragma once
// The page's web requests: open a request, send it (the head of the final
// response after redirects), read its body in chunks, cancel either step.
// Each sent request runs its transfer on a thread of its own, since a body
// read can wait on the network for as long as the page keeps it open.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "services/command_service.hpp"
#include "services/transfer.hpp"

namespace sorbel::services {

struct http_settings {
  transfer_options transfer;
  std::size_t max_open_requests = 64;
  std::size_t max_chunk = 64u << 10;    // bytes per body read: larger replies cost the web view more per byte
  std::size_t buffer_limit = 8u << 20;  // unread bytes before the transfer waits
};

class http_client_service : public command_service {
 public:
  explicit http_client_service(http_settings settings);
  ~http_client_service() override;

  std::size_t open_requests() const;
  // Cancels every request of the page that went and frees its records.
  void forget_page() override;

 private:
  struct request;
  struct transfer_thread {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void do_open(const json& args, reply_fn reply);
  void do_send(std::uint64_t id, reply_fn reply);
  void do_read(std::uint64_t id, reply_fn reply);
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
