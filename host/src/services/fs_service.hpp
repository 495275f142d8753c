#pragma once
// File system service: reads files the user chose, in pieces. Each answer is
// one piece as base64 with one more byte, 1 when the file ends there and 0
// when more follows, so no single message to the page grows with the file.

#include <cstddef>

#include "services/command_service.hpp"
#include "services/file_scope.hpp"
#include "services/task_pool.hpp"

namespace sorbel::services {

class fs_service : public command_service {
 public:
  // Bytes per answer at most: a reply travels as one DevTools message.
  static constexpr std::size_t default_max_chunk = 4u << 20;

  fs_service(const file_scope& scope, task_pool& pool, std::size_t max_chunk = default_max_chunk);

 private:
  const file_scope& scope_;
  task_pool& pool_;
  std::size_t max_chunk_;
};

}  // namespace sorbel::services
