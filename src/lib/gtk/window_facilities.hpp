// The window's own facilities for the page: the application's name and
// version, event listening, the window frame (theme, dragging, maximising)
// and the native file dialog.
#pragma once

#include <memory>

#include "lib/gtk/shell_core.hpp"

namespace tessavon {

// Adds them to the core's facilities; they hold the core weakly.
void add_window_facilities(const std::shared_ptr<Shell::Core>& shared);

// Marks the window frame light, dark or the system's, from core.theme.
void apply_theme(Shell::Core& core);

}  // namespace tessavon
