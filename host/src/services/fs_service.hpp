#pragma once
// File system service: reads files the user chose, in pieces. Each answer is
// one piece as base64 with one more byte, 1 when the file ends there and 0
// when more follows, so no single message to the page grows with the file.
// Where the web view can, the file is instead put into a file input of the
// page (`into`), and the browser reads it from disk without any bytes
// crossing the bridge.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "services/command_service.hpp"
#include "services/file_scope.hpp"
#include "services/task_pool.hpp"

namespace sorbel::services {

class fs_service : public command_service {
 public:
  // Bytes per answer at most: a reply travels as one DevTools message.
  static constexpr std::size_t default_max_chunk = 4u << 20;

  // Puts a checked file (its resolved path) into the page's file input `input`
  // and replies whether it went in.
  using hand_over_fn = std::function<void(std::string path, std::uint64_t input, reply_fn reply)>;

  fs_service(const file_scope& scope, task_pool& pool, std::size_t max_chunk = default_max_chunk,
             hand_over_fn hand_over = {});

 private:
  const file_scope& scope_;
  hand_over_fn hand_over_;
  task_pool& pool_;
  std::size_t max_chunk_;
};

}  // namespace sorbel::services
