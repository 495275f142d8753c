#pragma once
// Dialogs drawn by GTK 3 on a thread of their own: GTK is used from that one
// thread only, and each call waits there for the user's answer.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "services/dialogs.hpp"

namespace sorbel::gtk {

class gtk_dialogs : public services::dialog_backend {
 public:
  gtk_dialogs();
  ~gtk_dialogs() override;

  std::optional<std::string> open_file(const std::string& title, const std::vector<services::file_filter>& filters) override;
  void message(const std::string& title, const std::string& text) override;
  bool confirm(const std::string& title, const std::string& text) override;

 private:
  void run_on_gtk(std::function<void(bool gtk_ready)> task);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void(bool)>> queue_;
  std::jthread thread_;
};

}  // namespace sorbel::gtk
