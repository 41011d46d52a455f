// The tray icon "main-tray" and its menu. Ayatana AppIndicator has neither a
// left-click activation nor a tooltip: the menu's first item opens the
// window, the indicator's title carries the tooltip text (KDE shows it as
// the tooltip) and its label the current speeds (GNOME's AppIndicator
// extension and other panels show it beside the icon).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "platform/glib_handles.hpp"

typedef struct _AppIndicator AppIndicator;

namespace tessavon {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayReadyTooltip = "Tessavon — Sẵn sàng";

struct TrayActions {
  std::function<void()> show;
  std::function<void()> pause_all;
  std::function<void()> resume_all;
  std::function<void()> quit;
};

// Main thread only.
class Tray {
 public:
  // `icon_theme_path`: a folder holding `<icon_name>.png` when the desktop's
  // theme has no such icon; empty otherwise.
  Tray(const std::string& icon_name, TrayActions actions, const std::string& icon_theme_path = {});
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_tooltip(const std::string& text);
  const std::string& tooltip() const { return tooltip_; }
  // The short text beside the icon: the speeds while transfers run, else none.
  const std::string& label() const { return label_; }
  std::string icon_theme_path() const;
  GtkMenu* menu() const { return GTK_MENU(menu_.get()); }

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);

  TrayActions actions_;
  // Released in this order: the indicator lets go of the menu first.
  glib::Object<AppIndicator> indicator_;
  glib::Object<GtkWidget> menu_;
  std::string tooltip_;
  std::string label_;
};

// The indicator's label for a tooltip text: the text after "Tessavon — "
// while transfers run, empty when ready.
std::string tray_label(std::string_view tooltip);

}  // namespace tessavon
