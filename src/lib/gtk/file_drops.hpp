// Files dragged onto the window from other programs, told to the page as
// the window:drag-* events (see commands/command_catalog.hpp). Drags inside
// the page are the page's own business.
#pragma once

#include "lib/gtk/shell_core.hpp"

namespace tessavon {

// Connects the drag signals of the core's web view. Main thread.
void track_file_drops(Shell::Core& core);
// Drops a leave still waiting for its turn of the loop (the shell is going).
void cancel_file_drop(Shell::Core& core);

}  // namespace tessavon
