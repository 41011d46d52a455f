// What the window shows until the page has loaded: the outline of the
// interface's frame (sidebar, top bar, two cards) drawn by GTK itself, the
// same outline index.html paints. Starting the web process and its first
// frame take seconds on a slow machine; without the cover the window is an
// empty grey surface all that time.
#pragma once

#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/facilities/shell_requests.hpp"

namespace tessavon {

// The view inside an overlay with a cover over it. The cover goes when the
// page says it has painted (uncover_page, below), when its load failed or
// its web process ended, a short while after its load finished for a page
// that never says, and after a limit whatever happened. Taking it away at
// the load's end alone showed the view before its first frame: a flat
// surface for up to a second on a slow machine. Returns the overlay, for
// the window to hold. The cover is drawn in the light or dark variant
// `theme` says when it is drawn (the desktop's for System); `theme` must
// outlive the window.
GtkWidget* with_startup_cover(WebKitWebView* view, const WindowTheme* theme);

// Whether the desktop asks for dark, read as WebKit reads it for the page's
// prefers-color-scheme: GTK's dark preference, a theme named "…-dark", or
// GTK_THEME naming a ":dark" variant (which leaves the theme's name as it
// was). A cover that missed the last one was drawn light over a dark page.
bool prefers_dark(bool prefer_dark_setting, std::string_view theme_name,
                  std::string_view gtk_theme_variable);

// Takes the cover away, if it is still there, from the window holding it.
void uncover_page(GtkWidget* window);

// Gives the view the page's canvas colour of `theme` as its own background:
// whatever the view shows before the page's first frame (and between the
// cover going and that frame) is the page's colour, never WebKit's white.
void paint_view_background(WebKitWebView* view, WindowTheme theme);

// Runs the main context until a shown window has drawn its first frame (at
// most a fraction of a second), so the cover appears before slow start-up
// work holds the main loop. Call it before the page starts loading: then no
// message from the page can arrive during that turn.
void draw_first_frame(GtkWidget* window);

}  // namespace tessavon
