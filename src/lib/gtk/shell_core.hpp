// The state the shell shares with its GTK callbacks, its drop tracking and
// its window facilities. Private to src/lib/gtk: everything here runs on the
// main thread unless marked otherwise.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "commands/engine_methods.hpp"
#include "lib/facilities/permissions.hpp"
#include "lib/facilities/shell_requests.hpp"
#include "lib/gtk/app_icon.hpp"
#include "lib/gtk/gtk_handles.hpp"
#include "lib/gtk/invoke_bridge.hpp"
#include "lib/gtk/shell.hpp"
#include "lib/gtk/tray.hpp"

namespace tessavon {

namespace shell_detail {

// The last pointer press on the page: a window drag starts from it.
struct Press {
  guint button = 0;
  gdouble x_root = 0, y_root = 0;
  guint32 time = 0;
};

// A drag of files from outside the program, from its first motion to its
// leave or drop.
struct DropState {
  enum class Waiting { Nothing, Enter, Drop };
  bool active = false;
  bool entered = false;
  Waiting waiting = Waiting::Nothing;
  guint leave_source = 0;
  gint x = 0, y = 0;
};

}  // namespace shell_detail

using shell_detail::DropState;
using shell_detail::Press;

struct Shell::Core {
  const AppConfig* config = nullptr;
  Dispatcher* dispatcher = nullptr;
  ShellCallbacks callbacks;
  std::shared_ptr<FileDialog> file_dialog;
  PermissionAuthority authority = PermissionAuthority::built_in();
  Facilities facilities;

  glib::Object<WebKitWebContext> context;
  glib::Object<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;            // null once destroyed
  WebKitWebView* view = nullptr;          // null once the window is destroyed
  std::unique_ptr<IconFolder> tray_icon;  // the compiled-in icon, when the theme has none
  std::unique_ptr<Tray> tray;
  std::string tooltip = kTrayReadyTooltip;

  // Events the page listens to: event name -> listener ids. Main thread.
  std::map<std::string, std::set<long long>, std::less<>> listeners;
  long long next_listener = 1;
  std::optional<Press> last_press;
  DropState drop;
  WindowTheme theme = WindowTheme::System;
  std::filesystem::path theme_file;  // empty: the choice is not kept

  GMainLoop* loop = nullptr;
  bool started = false;                // the start-up hook has returned
  bool closed_while_starting = false;  // a close came before hiding could be decided
  bool exit_requested = false;
  int exit_code = 0;
  std::atomic<bool> quit_requested{false};  // the tray's quit; never cleared

  void exit(int code) {
    if (exit_requested) return;
    exit_requested = true;
    exit_code = code;
    if (loop) g_main_loop_quit(loop);
  }

  void show_window() {
    if (window == nullptr) return;
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
  }

  void run_script(const std::string& script) {
    if (view == nullptr) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // The link to the engine while it is away ("engine:link" lost or failed),
  // kept for a page that starts listening after it changed: one loading or
  // reloading during the outage. Main thread.
  std::optional<std::string> link_away;

  void deliver(std::string_view event, const std::string& payload_json) {
    if (event == kEngineLinkEvent) hold_link_state(payload_json);
    auto it = listeners.find(event);
    if (it == listeners.end() || it->second.empty()) return;
    run_script(event_script(event, payload_json));
  }

  // Tells a listener of "engine:link" that comes late where the link stands.
  void listened(std::string_view event) {
    if (event == kEngineLinkEvent && link_away) run_script(event_script(event, *link_away));
  }

 private:
  void hold_link_state(const std::string& payload_json) {
    const auto payload = nlohmann::json::parse(payload_json, nullptr, false);
    const auto state = payload.is_object() ? payload.value("state", std::string()) : std::string();
    if (state == "lost" || state == "failed")
      link_away = payload_json;
    else
      link_away.reset();
  }
};

using CoreRef = std::weak_ptr<Shell::Core>;

}  // namespace tessavon
