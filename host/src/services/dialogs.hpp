#pragma once
// Native dialogs: open a file, show a message, ask for confirmation. The
// backend blocks until the user answers; the service runs it on the task pool.

#include <optional>
#include <string>
#include <vector>

#include "services/command_service.hpp"
#include "services/file_scope.hpp"
#include "services/task_pool.hpp"

namespace sorbel::services {

struct file_filter {
  std::string name;
  std::vector<std::string> extensions;  // without the leading "."
};

class dialog_backend {
 public:
  virtual ~dialog_backend() = default;
  virtual std::optional<std::string> open_file(const std::string& title, const std::vector<file_filter>& filters) = 0;
  virtual void message(const std::string& title, const std::string& text) = 0;
  virtual bool confirm(const std::string& title, const std::string& text) = 0;
};

class dialog_service : public command_service {
 public:
  dialog_service(dialog_backend& backend, file_scope& scope, task_pool& pool, std::string default_title);

 private:
  dialog_backend& backend_;
  file_scope& scope_;
  task_pool& pool_;
  std::string default_title_;
};

}  // namespace sorbel::services
