/*
 * Builds the text telling the user that the web view runtime is missing, and shows it in a modal
 * GTK error dialog started on the calling thread.
 */
#include "gtk/runtime_dialog.hpp"

#include <gtk/gtk.h>

namespace sorbel::gtk {

std::string missing_runtime_text(std::string_view browser) {
  return "Could not find the Chromium web view runtime (" + std::string(browser) +
         "). Please install it with your package manager (the package \"chromium\"), or download it from "
         "https://www.chromium.org/getting-involved/download-chromium/. "
         "You may have it installed on another user account, but it is not available for this one.";
}

void show_missing_runtime_dialog(std::string_view browser) {
  // With no display, nothing is shown and the caller goes on.
  if (!gtk_init_check(nullptr, nullptr)) return;
  const auto text = missing_runtime_text(browser);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             "Sorbel cannot start");
  // A short headline serves as the main text, with the full explanation beneath it; events are
  // drained after destroying it so the dialog leaves the screen.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Sorbel");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace sorbel::gtk
