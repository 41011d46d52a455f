/*
 * Builds a GTK menu from kItems, hangs it on an Ayatana app indicator and routes each item's
 * activation to the matching callback in TrayActions. Each menu item carries its id as object
 * data; on_activate reads it back and compares strings to pick the action. set_tooltip writes the
 * text into the indicator's title and derives the label beside the icon through tray_label.
 * Destruction releases the indicator before destroying the menu.
 */
#include "lib/gtk/tray.hpp"

#include <cstring>

#include <libayatana-appindicator/app-indicator.h>

namespace tessavon {
namespace {

// The id is what on_activate compares against; the label is what the menu shows.
struct Item {
  const char* id;
  const char* label;
};

// In menu order; plain items, no accelerators, separators or submenus.
constexpr Item kItems[] = {
    {"show", "Mở Tessavon"},
    {"pause_all", "Tạm dừng tất cả"},
    {"resume_all", "Tiếp tục tất cả"},
    {"quit", "Thoát hẳn Tessavon"},
};

// The id stored under this key points into kItems' static storage, so it is set without a destroy
// notify.
constexpr const char* kItemIdKey = "tessavon-tray-item";

}  // namespace

// Returns empty for the ready text, strips kPrefix when present and otherwise returns the text
// whole; "Tessavon — ↑ 1.2 MB/s" becomes "↑ 1.2 MB/s".
std::string tray_label(std::string_view tooltip) {
  constexpr std::string_view kPrefix = "Tessavon — ";
  if (tooltip == kTrayReadyTooltip) return {};
  if (tooltip.starts_with(kPrefix)) tooltip.remove_prefix(kPrefix.size());
  return std::string(tooltip);
}

Tray::Tray(const std::string& icon_name, TrayActions actions, const std::string& icon_theme_path)
    : actions_(std::move(actions)) {
  // g_object_ref_sink takes the menu's floating reference, so menu_ holds a full one until the
  // destructor.
  menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (const auto& item : kItems) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label);
    g_object_set_data(G_OBJECT(widget), kItemIdKey, const_cast<char*>(item.id));
    // `this` goes to every item as signal data; copying a Tray is deleted, so the pointer stays
    // the one the menu was built with.
    g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
  }
  // New menu items start hidden; showing them all makes them appear in the indicator's menu.
  gtk_widget_show_all(menu_.get());

  indicator_.reset(
      app_indicator_new(kTrayId, icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!icon_theme_path.empty())
    app_indicator_set_icon_theme_path(indicator_.get(), icon_theme_path.c_str());
  app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_.get()));
  app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  // Starts with the ready text, which leaves the label empty.
  set_tooltip(kTrayReadyTooltip);
}

// Members are destroyed in reverse order of declaration, which would release menu_ before
// indicator_, so the indicator is reset by hand first.
Tray::~Tray() {
  indicator_.reset();
  if (menu_) gtk_widget_destroy(menu_.get());
}

void Tray::set_tooltip(const std::string& text) {
  tooltip_ = text;
  app_indicator_set_title(indicator_.get(), text.c_str());
  label_ = tray_label(text);
  // The guide keeps the panel from resizing as the figures change.
  app_indicator_set_label(indicator_.get(), label_.c_str(), "↑ 000.0 MB/s • ↓ 000.0 MB/s");
}

std::string Tray::icon_theme_path() const {
  const gchar* path = app_indicator_get_icon_theme_path(indicator_.get());
  return path ? path : "";
}

// Items without an id and ids matching no entry do nothing, and an empty std::function is not
// called.
void Tray::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id == nullptr) return;
  const std::function<void()>* action = nullptr;
  if (std::strcmp(id, "show") == 0)
    action = &tray->actions_.show;
  else if (std::strcmp(id, "pause_all") == 0)
    action = &tray->actions_.pause_all;
  else if (std::strcmp(id, "resume_all") == 0)
    action = &tray->actions_.resume_all;
  else if (std::strcmp(id, "quit") == 0)
    action = &tray->actions_.quit;
  if (action && *action) (*action)();
}

}  // namespace tessavon
