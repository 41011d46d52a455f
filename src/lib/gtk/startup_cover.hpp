// What the window shows until the page has loaded: the outline of the
// interface's frame (sidebar, top bar, two cards) drawn by GTK itself, the
// same outline index.html paints. Starting the web process and its first
// frame take seconds on a slow machine; without the cover the window is an
// empty grey surface all that time.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tessavon {

// The view inside an overlay whose cover goes away once the view's first
// load has finished or failed, or its web process ended (and after a limit,
// whatever happened). Returns the overlay, for the window to hold.
GtkWidget* with_startup_cover(WebKitWebView* view);

// Runs the main context until a shown window has drawn its first frame (at
// most a fraction of a second), so the cover appears before slow start-up
// work holds the main loop. Call it before the page starts loading: then no
// message from the page can arrive during that turn.
void draw_first_frame(GtkWidget* window);

}  // namespace tessavon
