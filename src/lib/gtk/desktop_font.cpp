/*
 * Reads GTK's interface font family and sets it as the web view's sans-serif family, once now and
 * again on each change of gtk-font-name.
 */
#include "lib/gtk/desktop_font.hpp"

#include <gtk/gtk.h>
#include <pango/pango.h>

namespace tessavon {

namespace {

void apply(WebKitWebView* view) {
  const std::string family = desktop_font_family();
  // When no family is named, the view keeps the sans-serif it already had.
  if (family.empty()) return;
  webkit_settings_set_sans_serif_font_family(webkit_web_view_get_settings(view), family.c_str());
}

void on_font_changed(GtkSettings*, GParamSpec*, gpointer view) {
  apply(WEBKIT_WEB_VIEW(view));
}

}  // namespace

std::string desktop_font_family() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return {};
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  if (name == nullptr) return {};
  PangoFontDescription* description = pango_font_description_from_string(name);
  g_free(name);
  const char* families = pango_font_description_get_family(description);
  // A list ("Cantarell,Noto Sans") gives its first: WebKit takes one name.
  std::string out = families ? families : "";
  pango_font_description_free(description);
  // Without a comma, find gives npos and substr keeps the whole name; spaces before the comma are
  // then trimmed, so "Noto Sans ,Cantarell" gives "Noto Sans".
  out = out.substr(0, out.find(','));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void follow_desktop_font(WebKitWebView* view) {
  apply(view);
  GtkSettings* settings = gtk_settings_get_default();
  // Without a settings object only the first apply happened, and later font changes are not
  // followed.
  if (settings == nullptr) return;
  // Ends with the view: the handler never outlives what it points at.
  g_signal_connect_object(settings, "notify::gtk-font-name", G_CALLBACK(on_font_changed), view,
                          static_cast<GConnectFlags>(0));
}

}  // namespace tessavon
