/*
 * Shows GTK's native file chooser and reports the outcome through a callback. open sets up the
 * chooser from the request, moves it and the callback into a heap Pending, and connects
 * on_response with that pointer. on_response takes ownership back, so the dialog and the callback
 * go after the single answer: an empty choice for any response but accept, otherwise the selected
 * file names.
 */
#include "lib/gtk/file_dialog.hpp"

#include <filesystem>
#include <memory>

#include "lib/gtk/gtk_handles.hpp"

namespace tessavon {
namespace {

struct Pending {
  glib::Object<GtkFileChooserNative> dialog;
  DialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Owned here: the dialog and its callback go when this returns.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Disconnected first so that no later response emission reaches the Pending freed on return.
  g_signal_handlers_disconnect_by_data(dialog, data);
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->done(DialogChoice());
    return;
  }
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* l = names; l; l = l->next) paths.emplace_back(static_cast<const char*>(l->data));
  g_slist_free_full(names, g_free);
  pending->done(DialogChoice(std::move(paths)));
}

}  // namespace

void NativeFileDialog::open(GtkWindow* parent, const DialogRequest& request, DialogDone done) {
  const auto action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  glib::Object<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
      request.title.empty() ? nullptr : request.title.c_str(), parent, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.default_path) {
    // Errors from the checks are ignored: a missing or unreadable default path leaves the
    // chooser's start location alone.
    std::error_code ec;
    const std::filesystem::path start(*request.default_path);
    if (std::filesystem::is_directory(start, ec))
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    else if (std::filesystem::exists(start, ec))
      gtk_file_chooser_set_filename(chooser, start.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog.get());
  auto* pending = new Pending{std::move(dialog), std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(native);
}

}  // namespace tessavon
