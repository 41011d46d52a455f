/*
 * Draws an outline of the page's frame over a WebKit view until the page can be shown, then takes
 * it away. with_startup_cover puts the view in a GtkOverlay with a named drawing area on top,
 * draws that area with draw_cover, and ties the view's load, failure and process-end signals to
 * the cover's lifetime. A limit timeout and a timeout after the load finishes are each kept as
 * data on the cover, with remove_source as the destroy notify, so a pending one is removed when
 * the cover's data is released. Every way out goes through uncover; uncover_page finds the cover
 * again by its widget name.
 */
#include "lib/gtk/startup_cover.hpp"

#include <string_view>

namespace tessavon {

namespace {

// However the load goes, the page is shown after this long.
constexpr guint kCoverLimitSeconds = 20;
// A page that never says it has painted is shown this long after its load.
constexpr guint kAfterLoadMs = 1500;
// The widget name given to the cover in with_startup_cover and matched by uncover_page; no other
// child of the overlay is expected to carry it.
constexpr std::string_view kCoverName = "startup-cover";
// How long start-up waits for the window's first frame, and how long it rests
// between looks when nothing is pending.
constexpr gint64 kFirstFrameLimitUs = 400'000;
constexpr gulong kIdleUs = 2'000;

// Components run from 0 to 1, as cairo_set_source_rgb takes them.
struct Rgb {
  double r, g, b;
};

// The colours of index.html's outline, its translucent layers already laid
// over the canvas.
struct Palette {
  Rgb canvas, side, line, block, card;
};

// is_dark picks kLight or kDark at each draw, and paint_view_background uses the same canvas
// colour so the view's background and the cover's canvas match.
constexpr Palette kLight{{0.961, 0.961, 0.969},
                         {0.992, 0.992, 0.994},
                         {0.847, 0.847, 0.851},
                         {0.925, 0.925, 0.937},
                         {1.0, 1.0, 1.0}};
constexpr Palette kDark{{0.078, 0.078, 0.090},
                        {0.091, 0.091, 0.106},
                        {0.216, 0.216, 0.227},
                        {0.149, 0.149, 0.165},
                        {0.110, 0.110, 0.122}};

// The frame's measures in index.html (CSS pixels).
constexpr double kSidebarWidth = 244;
constexpr double kTopBarHeight = 58;
constexpr double kGap = 16;
// Corner radius for the sidebar blocks and both cards; square fills pass no radius.
constexpr double kRadius = 10;

// Settings that are unset are passed as empty strings, so prefers_dark's suffix tests fail for
// them. g_object_get hands back a copy of the theme name, which is why it is freed here.
bool desktop_prefers_dark(GtkWidget* widget) {
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &theme, nullptr);
  const char* variable = g_getenv("GTK_THEME");
  const bool prefers = prefers_dark(dark, theme ? theme : "", variable ? variable : "");
  g_free(theme);
  return prefers;
}

// Only System consults the desktop; every other value is Dark or not Dark.
bool is_dark(WindowTheme theme, GtkWidget* widget) {
  if (theme == WindowTheme::System) return desktop_prefers_dark(widget);
  return theme == WindowTheme::Dark;
}

// A zero or negative size draws nothing, so a card that does not fit a small window is dropped
// rather than drawn inverted. The rounded path runs clockwise from the top-right corner through
// four quarter arcs.
void fill(cairo_t* cr, const Rgb& c, double x, double y, double w, double h, double radius = 0) {
  if (w <= 0 || h <= 0) return;
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  if (radius <= 0) {
    cairo_rectangle(cr, x, y, w, h);
  } else {
    // Starts a fresh sub-path so the first arc is not joined by a line to any current point left
    // from earlier drawing.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, x + radius, y + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
}

// The theme is read anew at every draw, so a redraw queued after a theme change paints the new
// variant. Returning TRUE ends the draw emission for this widget.
gboolean draw_cover(GtkWidget* widget, cairo_t* cr, gpointer theme) {
  const Palette& p = is_dark(*static_cast<const WindowTheme*>(theme), widget) ? kDark : kLight;
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  fill(cr, p.canvas, 0, 0, w, h);

  fill(cr, p.side, 0, 0, kSidebarWidth - 1, h);
  fill(cr, p.line, kSidebarWidth - 1, 0, 1, h);
  // Blocks are inset 12 on each side, so inner is 244 - 24 = 220 and the title block is 132 wide.
  const double inner = kSidebarWidth - 24;
  fill(cr, p.block, 12, 16, inner * 0.6, 34, kRadius);
  // Four blocks 36 tall, 46 apart, starting at y 74, 120, 166 and 212.
  for (int i = 0; i < 4; ++i) fill(cr, p.block, 12, 74 + i * 46.0, inner, 36, kRadius);

  const double main_w = w - kSidebarWidth;
  fill(cr, p.side, kSidebarWidth, 0, main_w, kTopBarHeight);
  fill(cr, p.line, kSidebarWidth, kTopBarHeight, main_w, 1);
  const double card_x = kSidebarWidth + kGap;
  const double card_w = main_w - 2 * kGap;
  // The first card sits below the top bar, its 1-pixel line and a gap: 58 + 1 + 16 = 75.
  const double first_y = kTopBarHeight + 1 + kGap;
  fill(cr, p.card, card_x, first_y, card_w, 120, kRadius);
  const double second_y = first_y + 120 + kGap;
  // The second card fills the rest down to one gap above the bottom. For a 1000×700 window: main_w
  // 756, card_w 724 at x 260, second_y 211, height 700 - 211 - 16 = 473. A window shorter than 227
  // gives no second card.
  fill(cr, p.card, card_x, second_y, card_w, h - second_y - kGap, kRadius);
  return TRUE;
}

// The single place the cover goes; destroying it is what cuts the handlers connected with
// g_signal_connect_object and lets go of its timeout data.
void uncover(GtkWidget* cover) {
  gtk_widget_destroy(cover);
}

// Stealing the id first keeps remove_source from removing the source that is running now.
gboolean on_after_load(gpointer cover) {
  g_object_steal_data(G_OBJECT(cover), "after-load-source");
  uncover(GTK_WIDGET(cover));
  return G_SOURCE_REMOVE;
}

// Declared ahead because uncover_when_loaded names it as a destroy notify before its definition.
void remove_source(gpointer id);

// Only a finished load arms the timer, and only when none is pending: a second finished load while
// the 1500 ms run keeps the first timer rather than adding another.
void uncover_when_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer cover) {
  if (event != WEBKIT_LOAD_FINISHED || g_object_get_data(G_OBJECT(cover), "after-load-source"))
    return;
  const guint id = g_timeout_add(kAfterLoadMs, on_after_load, cover);
  g_object_set_data_full(G_OBJECT(cover), "after-load-source", GUINT_TO_POINTER(id), remove_source);
}

// Failure takes the cover away at once, so whatever the view shows for the failure is not hidden.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer cover) {
  uncover(GTK_WIDGET(cover));
  return FALSE;  // the view handles the failure as usual
}

// With the web process gone no painted frame will come, so the cover goes now.
void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer cover) {
  uncover(GTK_WIDGET(cover));
}

gboolean on_limit(gpointer cover) {
  // The source is owned by the cover (see below): clear its id first, so
  // destroying the cover does not remove the source that is running now.
  g_object_steal_data(G_OBJECT(cover), "limit-source");
  uncover(GTK_WIDGET(cover));
  return G_SOURCE_REMOVE;
}

// Destroy notify for both stored timeout ids: when the cover's data is released before a timeout
// has fired, that timeout is removed.
void remove_source(gpointer id) {
  g_source_remove(GPOINTER_TO_UINT(id));
}

// Connected after the window's own draw handlers; it flips draw_first_frame's local flag and
// returns FALSE so drawing goes on.
gboolean note_drawn(GtkWidget*, cairo_t*, gpointer drawn) {
  *static_cast<bool*>(drawn) = true;
  return FALSE;
}

}  // namespace

// For example, setting false with theme "Adwaita-dark" gives true, theme "Adwaita" with GTK_THEME
// "Adwaita:dark" gives true, and "Adwaita" with an empty variable gives false.
bool prefers_dark(bool prefer_dark_setting, std::string_view theme_name,
                  std::string_view gtk_theme_variable) {
  return prefer_dark_setting || theme_name.ends_with("-dark") || theme_name.ends_with(":dark") ||
         gtk_theme_variable.ends_with(":dark");
}

// Does nothing unless the window's child is an overlay. The child list is a fresh copy, so
// destroying the cover while walking it is harmless; freeing it frees only the list. A second call
// finds no cover and does nothing.
void uncover_page(GtkWidget* window) {
  GtkWidget* overlay = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (overlay == nullptr || !GTK_IS_OVERLAY(overlay)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* c = children; c; c = c->next) {
    GtkWidget* child = GTK_WIDGET(c->data);
    if (kCoverName == gtk_widget_get_name(child)) uncover(child);
  }
  g_list_free(children);
}

// A hidden window would never draw, so it returns at once. The loop dispatches without blocking
// and sleeps 2 ms when nothing was pending, stopping at the first draw or after 400 ms.
void draw_first_frame(GtkWidget* window) {
  if (!gtk_widget_get_visible(window)) return;
  bool drawn = false;
  const gulong handler = g_signal_connect_after(window, "draw", G_CALLBACK(note_drawn), &drawn);
  const gint64 deadline = g_get_monotonic_time() + kFirstFrameLimitUs;
  while (!drawn && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(kIdleUs);
  }
  // The handler holds the address of the local flag, so it must be cut before this frame returns.
  g_signal_handler_disconnect(window, handler);
}

// The theme is resolved once here, so a later desktop change needs another call, as apply_theme
// makes.
void paint_view_background(WebKitWebView* view, WindowTheme theme) {
  const Rgb& c = is_dark(theme, GTK_WIDGET(view)) ? kDark.canvas : kLight.canvas;
  const GdkRGBA colour{c.r, c.g, c.b, 1.0};
  webkit_web_view_set_background_color(view, &colour);
}

GtkWidget* with_startup_cover(WebKitWebView* view, const WindowTheme* theme) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  GtkWidget* cover = gtk_drawing_area_new();
  // The literal behind kCoverName is nul-terminated, so data() can be passed as a C string.
  gtk_widget_set_name(cover, kCoverName.data());
  g_signal_connect(cover, "draw", G_CALLBACK(draw_cover),
                   const_cast<gpointer>(static_cast<const void*>(theme)));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cover);

  // Tied to the cover: once it is gone, nothing more is called.
  g_signal_connect_object(view, "load-changed", G_CALLBACK(uncover_when_loaded), cover,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "load-failed", G_CALLBACK(on_load_failed), cover,
                          G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "web-process-terminated", G_CALLBACK(on_process_ended), cover,
                          G_CONNECT_DEFAULT);
  // The 20-second limit fires whatever the page did; its id kept on the cover means a cover
  // removed earlier also removes this timer.
  const guint limit = g_timeout_add_seconds(kCoverLimitSeconds, on_limit, cover);
  g_object_set_data_full(G_OBJECT(cover), "limit-source", GUINT_TO_POINTER(limit), remove_source);
  return overlay;
}

}  // namespace tessavon
