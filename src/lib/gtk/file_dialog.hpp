// The native dialog that picks files or folders for the page.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "lib/facilities/shell_requests.hpp"

namespace tessavon {

// The chosen paths, or nullopt when the user cancelled.
using DialogChoice = std::optional<std::vector<std::string>>;
using DialogDone = std::move_only_function<void(std::expected<DialogChoice, std::string>)>;

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Main thread. Shows the dialog over `parent` and returns at once; `done`
  // is called once, on the main thread.
  virtual void open(GtkWindow* parent, const DialogRequest& request, DialogDone done) = 0;
};

// GtkFileChooserNative: the desktop's own dialog through its portal where
// there is one, else GTK's.
class NativeFileDialog final : public FileDialog {
 public:
  void open(GtkWindow* parent, const DialogRequest& request, DialogDone done) override;
};

}  // namespace tessavon
