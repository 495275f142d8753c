#pragma once
// File system service: reads whole files the user chose, as base64 bytes.

#include "services/command_service.hpp"
#include "services/file_scope.hpp"
#include "services/task_pool.hpp"

namespace sorbel::services {

class fs_service : public command_service {
 public:
  fs_service(const file_scope& scope, task_pool& pool);

 private:
  const file_scope& scope_;
  task_pool& pool_;
};

}  // namespace sorbel::services
