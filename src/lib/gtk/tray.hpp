// The tray icon "main-tray" and its menu. Ayatana AppIndicator has neither a
// left-click activation nor a tooltip: the menu's first item opens the
// window, and the indicator's title carries the tooltip text.
#pragma once

#include <functional>
#include <string>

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
  Tray(const std::string& icon_name, TrayActions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_tooltip(const std::string& text);
  const std::string& tooltip() const { return tooltip_; }
  GtkMenu* menu() const { return GTK_MENU(menu_.get()); }

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);

  TrayActions actions_;
  // Released in this order: the indicator lets go of the menu first.
  glib::Object<AppIndicator> indicator_;
  glib::Object<GtkWidget> menu_;
  std::string tooltip_;
};

}  // namespace tessavon
