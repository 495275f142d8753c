/*
 * Runs GTK dialogs on one dedicated thread. Each public call wraps its work in a task, and
 * run_on_gtk queues that task under the mutex and blocks until the thread has run it. The thread
 * starts GTK on its first task and tells every task whether a display was found, so without one
 * each dialog returns its empty answer. Dialogs run modal through gtk_dialog_run, and pending
 * events are drained after each one is destroyed, as no GTK main loop runs here.
 */
#include "gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <future>
#include <optional>

namespace sorbel::gtk {
namespace {

// With no main loop running, a destroyed dialog leaves the screen only once its pending events are
// processed.
void settle_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

int run_dialog(GtkWidget* dialog, const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  settle_events();
  return response;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_toupper(c));
  return s;
}

}  // namespace

gtk_dialogs::gtk_dialogs()
    : thread_([this](std::stop_token stop) {
        // GTK starts with the first dialog: a run that shows none never loads it.
        std::optional<bool> ready;
        for (;;) {
          std::function<void(bool)> task;
          {
            std::unique_lock lock(mutex_);
            // The stop-aware wait returns false once the destructor has asked for a stop while the
            // queue is empty, which ends the thread.
            if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
            task = std::move(queue_.front());
            queue_.pop_front();
          }
          if (!ready) {
            // GTK start-up is tried only once; a failure is remembered, and every later task
            // receives false.
            ready = gtk_init_check(nullptr, nullptr);
            if (!*ready) std::fputs("sorbel: no display for dialogs\n", stderr);
          }
          task(*ready);
        }
      }) {}

gtk_dialogs::~gtk_dialogs() {
  // The wake-up lets the loop see the stop; the jthread member then joins when it is destroyed.
  thread_.request_stop();
  ready_.notify_all();
}

void gtk_dialogs::run_on_gtk(std::function<void(bool)> task) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mutex_);
    // Capturing by reference holds because this call waits on the future until the task has run.
    queue_.push_back([&](bool ready) {
      task(ready);
      done.set_value();
    });
  }
  ready_.notify_one();
  finished.wait();
}

std::optional<std::string> gtk_dialogs::open_file(const std::string& title, const std::vector<services::file_filter>& filters) {
  std::optional<std::string> chosen;
  run_on_gtk([&](bool ready) {
    if (!ready) return;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    for (const auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        // Both spellings are added, so "png" matches photo.png and PHOTO.PNG, but not Photo.Png.
        gtk_file_filter_add_pattern(filter, ("*." + upper(ext)).c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = name;
        g_free(name);
      }
    }
    gtk_widget_destroy(dialog);
    settle_events();
  });
  return chosen;
}

void gtk_dialogs::message(const std::string& title, const std::string& text) {
  run_on_gtk([&](bool ready) {
    if (!ready) return;
    run_dialog(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str()),
               title);
  });
}

bool gtk_dialogs::confirm(const std::string& title, const std::string& text) {
  bool yes = false;
  run_on_gtk([&](bool ready) {
    if (!ready) return;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
    // The page asks before something it cannot undo: Enter or a stray key press keeps things as they are.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    if (GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL))
      gtk_widget_grab_focus(cancel);
    // Only OK counts as yes: closing the window, or having no display at all, gives false.
    yes = run_dialog(dialog, title) == GTK_RESPONSE_OK;
  });
  return yes;
}

}  // namespace sorbel::gtk
