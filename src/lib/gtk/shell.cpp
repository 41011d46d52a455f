#include "lib/gtk/shell.hpp"

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <fmt/format.h>
#include "base/logging.hpp"

#include "lib/gtk/app_icon.hpp"
#include "lib/gtk/asset_scheme.hpp"
#include "lib/gtk/gtk_handles.hpp"
#include "lib/gtk/invoke_bridge.hpp"
#include "lib/gtk/startup_cover.hpp"
#include "lib/gtk/tray.hpp"
#include "lib/permissions.hpp"
#include "lib/shell_requests.hpp"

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

  void deliver(std::string_view event, const std::string& payload_json) {
    auto it = listeners.find(event);
    if (it == listeners.end() || it->second.empty()) return;
    run_script(event_script(event, payload_json));
  }
};

namespace {

using CoreRef = std::weak_ptr<Shell::Core>;
using nlohmann::ordered_json;

// Runs `f` on the main thread with the shell's core, if the shell still
// exists by then.
template <typename F>
void on_main(CoreRef core, F f) {
  auto* job = new std::function<void()>([core = std::move(core), f = std::move(f)]() mutable {
    if (auto c = core.lock()) f(*c);
  });
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string dump(const ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_ours(std::string_view uri) {
  const std::string_view origin = kAssetOrigin;
  return uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/';
}

bool opens_externally(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  if (core->quit_requested.load()) return FALSE;
  if (!core->started) {
    // The window is up before the application has read the user's choice
    // between hiding and ending; it goes out of sight now and the choice is
    // made once the start-up hook has returned.
    core->closed_while_starting = true;
    gtk_widget_hide(window);
    return TRUE;
  }
  const bool hide = core->callbacks.hide_on_close && core->callbacks.hide_on_close();
  if (!hide) return FALSE;  // the window closes and the application ends
  gtk_widget_hide(window);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  core->window = nullptr;
  core->view = nullptr;
  core->exit(0);
}

// The window shows only the program's own pages: a page of another origin
// would get the invoke channel. Links meant for a new window go to the
// default program instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_ours(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && opens_externally(uri) &&
      core->callbacks.open_external) {
    core->callbacks.open_external(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open() asks for a new view without a policy decision first; the
// window never opens one, and hands the address out as for a link.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (opens_externally(uri) && core->callbacks.open_external) core->callbacks.open_external(uri);
  return nullptr;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  log_warn("tessavon_lib::shell", "the web view's process ended (reason {}); reloading the page",
           static_cast<int>(reason));
  webkit_web_view_reload(view);
}

// A new page listens afresh: the listeners of the one before are gone.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Shell::Core*>(data)->listeners.clear();
}

// Web notifications are the page's own, from its own origin only; every
// other permission (location, camera, microphone...) is refused.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && shows_origin(view, kAssetOrigin))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  if (event->type == GDK_BUTTON_PRESS)
    core->last_press = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page gets the press as usual
}

// The window frame's light or dark variant, as GTK itself marks a dark
// window for the window manager. The GTK setting that would also do it
// (gtk-application-prefer-dark-theme) is left alone on purpose: WebKit
// derives the page's prefers-color-scheme from it, and the page must keep
// seeing the system's scheme while the frame follows the user's choice.
void apply_theme(Shell::Core& core) {
#ifdef GDK_WINDOWING_X11
  if (core.window == nullptr) return;
  GdkWindow* gdk = gtk_widget_get_window(core.window);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkAtom variant = gdk_atom_intern_static_string("_GTK_THEME_VARIANT");
  if (core.theme == WindowTheme::System) {
    gdk_property_delete(gdk, variant);
    return;
  }
  const std::string_view value = core.theme == WindowTheme::Dark ? "dark" : "light";
  gdk_property_change(gdk, variant, gdk_atom_intern_static_string("UTF8_STRING"), 8,
                      GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(value.data()),
                      static_cast<gint>(value.size()));
#else
  (void)core;
#endif
}

void on_realize(GtkWidget*, gpointer data) {
  apply_theme(*static_cast<Shell::Core*>(data));
}

// --- files dragged in from outside ------------------------------------

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag of files from another program; drags inside the page are the
// page's own business.
bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list_atom()) return true;
  (void)widget;
  return false;
}

ordered_json position_json(gint x, gint y) {
  ordered_json p;
  p["x"] = x;
  p["y"] = y;
  return p;
}

void end_drop(Shell::Core& core) {
  if (core.drop.leave_source) g_source_remove(core.drop.leave_source);
  core.drop = DropState{};
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  if (!core.drop.active && !is_file_drag(widget, context)) return FALSE;
  if (core.drop.leave_source) {
    // Left and came back within one turn of the loop: the same drag.
    g_source_remove(core.drop.leave_source);
    core.drop.leave_source = 0;
  }
  core.drop.x = x;
  core.drop.y = y;
  if (!core.drop.active) {
    core.drop.active = true;
    core.drop.waiting = DropState::Waiting::Enter;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (core.drop.entered) {
    ordered_json payload;
    payload["position"] = position_json(x, y);
    core.deliver(kDragOverEvent, dump(payload));
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_leave(gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  core.drop.leave_source = 0;
  const bool entered = core.drop.entered;
  end_drop(core);
  if (entered) core.deliver(kDragLeaveEvent, "null");
  return G_SOURCE_REMOVE;
}

// GTK sends a leave right before every drop; the leave waits one turn of
// the loop so a drop that follows can cancel it.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  if (!core.drop.active || core.drop.leave_source) return;
  core.drop.leave_source = g_idle_add(emit_leave, data);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  if (!core.drop.active) return FALSE;
  if (core.drop.leave_source) {
    g_source_remove(core.drop.leave_source);
    core.drop.leave_source = 0;
  }
  core.drop.x = x;
  core.drop.y = y;
  core.drop.waiting = DropState::Waiting::Drop;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  if (!core.drop.active || core.drop.waiting == DropState::Waiting::Nothing) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  glib::Strv list(gtk_selection_data_get_uris(selection));
  for (gchar** u = list.get(); u && *u; ++u) uris.emplace_back(*u);
  ordered_json payload;
  payload["paths"] = local_paths_from_uris(uris);
  payload["position"] = position_json(core.drop.x, core.drop.y);
  if (core.drop.waiting == DropState::Waiting::Enter) {
    core.drop.waiting = DropState::Waiting::Nothing;
    core.drop.entered = true;
    core.deliver(kDragEnterEvent, dump(payload));
    return;
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  end_drop(core);
  core.deliver(kDragDropEvent, dump(payload));
}

// --- the window's own facilities -----------------------------------------

void add_window_facilities(const std::shared_ptr<Shell::Core>& shared) {
  Shell::Core& core = *shared;
  CoreRef weak = shared;
  Facilities& f = core.facilities;
  const AppConfig& config = *core.config;

  f.add("plugin:app|version", [&config](const nlohmann::json&, Responder reply) {
    reply(CommandReply::success(std::string(config.version)));
  });
  f.add("plugin:app|name", [&config](const nlohmann::json&, Responder reply) {
    reply(CommandReply::success(std::string(config.product_name)));
  });
  f.add("plugin:app|identifier", [&config](const nlohmann::json&, Responder reply) {
    reply(CommandReply::success(std::string(config.identifier)));
  });

  f.add("plugin:event|listen", [weak](const nlohmann::json& args, Responder reply) {
    auto c = weak.lock();
    auto event = args.is_object() ? args.find("event") : args.end();
    if (!c || !args.is_object() || event == args.end() || !event->is_string() ||
        event->get<std::string>().empty()) {
      reply(facility_error("listen needs an event name"));
      return;
    }
    const long long id = c->next_listener++;
    c->listeners[event->get<std::string>()].insert(id);
    reply(CommandReply::success(id));
  });
  f.add("plugin:event|unlisten", [weak](const nlohmann::json& args, Responder reply) {
    auto c = weak.lock();
    if (c && args.is_object() && args.contains("event") && args["event"].is_string() &&
        args.contains("eventId") && args["eventId"].is_number_integer()) {
      auto it = c->listeners.find(args["event"].get<std::string>());
      if (it != c->listeners.end()) {
        it->second.erase(args["eventId"].get<long long>());
        if (it->second.empty()) c->listeners.erase(it);
      }
    }
    reply(CommandReply::success(nullptr));
  });

  f.add("plugin:window|set_theme", [weak](const nlohmann::json& args, Responder reply) {
    auto c = weak.lock();
    auto theme = window_theme_from_args(args);
    if (!theme) return reply(facility_error(theme.error()));
    if (c) {
      c->theme = *theme;
      apply_theme(*c);
    }
    reply(CommandReply::success(nullptr));
  });
  f.add("plugin:window|start_dragging", [weak](const nlohmann::json&, Responder reply) {
    auto c = weak.lock();
    if (!c || !c->window || !c->last_press)
      return reply(facility_error("no pointer press to start dragging from"));
    const Press& p = *c->last_press;
    gtk_window_begin_move_drag(GTK_WINDOW(c->window), static_cast<gint>(p.button),
                               static_cast<gint>(p.x_root), static_cast<gint>(p.y_root), p.time);
    reply(CommandReply::success(nullptr));
  });
  auto toggle = [weak](const nlohmann::json&, Responder reply) {
    auto c = weak.lock();
    if (c && c->window) {
      if (gtk_window_is_maximized(GTK_WINDOW(c->window)))
        gtk_window_unmaximize(GTK_WINDOW(c->window));
      else
        gtk_window_maximize(GTK_WINDOW(c->window));
    }
    reply(CommandReply::success(nullptr));
  };
  f.add("plugin:window|toggle_maximize", toggle);
  f.add("plugin:window|internal_toggle_maximize", toggle);
  f.add("plugin:window|is_maximized", [weak](const nlohmann::json&, Responder reply) {
    auto c = weak.lock();
    reply(CommandReply::success(c && c->window &&
                                gtk_window_is_maximized(GTK_WINDOW(c->window)) != FALSE));
  });

  f.add("plugin:dialog|open", [weak](const nlohmann::json& args, Responder reply) {
    auto c = weak.lock();
    auto request = dialog_request_from_args(args);
    if (!request) return reply(facility_error(request.error()));
    if (!c) return reply(facility_error("the window is gone"));
    GtkWindow* parent = c->window ? GTK_WINDOW(c->window) : nullptr;
    c->file_dialog->open(
        parent, *request,
        [req = *request, reply = std::move(reply)](std::expected<DialogChoice, std::string> got) {
          if (!got) return reply(facility_error(got.error()));
          reply(CommandReply::success(dialog_answer_json(req, *got)));
        });
  });
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(const AppConfig& config,
                                                                 const AssetTable& assets,
                                                                 Dispatcher& dispatcher,
                                                                 ShellCallbacks callbacks,
                                                                 ShellOptions options) {
  if (g_get_prgname() == nullptr) g_set_prgname(std::string(config.identifier).c_str());
  g_set_application_name(std::string(config.product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");

  auto core = std::make_shared<Core>();
  core->config = &config;
  core->dispatcher = &dispatcher;
  core->callbacks = std::move(callbacks);
  core->file_dialog =
      options.file_dialog ? options.file_dialog : std::make_shared<NativeFileDialog>();

  glib::Object<WebKitWebsiteDataManager> data_manager(
      options.web_data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", options.web_data_dir.c_str(),
                                            "base-cache-directory", options.web_cache_dir.c_str(),
                                            nullptr));
  core->context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  register_asset_scheme(core->context.get(), assets, std::string(config.content_security_policy));
  // The page's notifications are granted before it asks, for its own
  // origin only.
  {
    WebKitSecurityOrigin* ours = webkit_security_origin_new_for_uri(kAssetOrigin);
    GList* allowed = g_list_append(nullptr, ours);
    webkit_web_context_initialize_notification_permissions(core->context.get(), allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(ours);
  }

  core->content.reset(webkit_user_content_manager_new());
  core->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->context.get(),
                                   "user-content-manager", core->content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(core->view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  add_window_facilities(core);
  install_invoke_bridge(core->content.get(),
                        InvokeBridge{core->view, &dispatcher, &core->authority, &core->facilities,
                                     kAssetOrigin, std::string(config.main_window.label)});
  GtkWidget* view_widget = GTK_WIDGET(core->view);
  g_signal_connect(core->view, "decide-policy", G_CALLBACK(on_decide_policy), core.get());
  g_signal_connect(core->view, "create", G_CALLBACK(on_create), core.get());
  g_signal_connect(core->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);
  g_signal_connect(core->view, "load-changed", G_CALLBACK(on_load_changed), core.get());
  g_signal_connect(core->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view_widget, "button-press-event", G_CALLBACK(on_button_press), core.get());
  g_signal_connect(view_widget, "drag-motion", G_CALLBACK(on_drag_motion), core.get());
  g_signal_connect(view_widget, "drag-leave", G_CALLBACK(on_drag_leave), core.get());
  g_signal_connect(view_widget, "drag-drop", G_CALLBACK(on_drag_drop), core.get());
  g_signal_connect(view_widget, "drag-data-received", G_CALLBACK(on_drag_data_received),
                   core.get());

  const WindowConfig& w = config.main_window;
  core->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(core->window);
  gtk_widget_set_name(core->window, std::string(w.label).c_str());
  gtk_window_set_title(window, std::string(w.title).c_str());
  gtk_window_set_icon_name(window, std::string(config.icon_name).c_str());
  if (!icon_theme_has(config.icon_name)) {
    if (auto icon = embedded_app_icon()) gtk_window_set_icon(window, icon.get());
  }
  gtk_window_set_default_size(window, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_position(window, w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_keep_above(window, w.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, w.skip_taskbar);
  gtk_window_set_accept_focus(window, w.focus);
  if (w.maximized) gtk_window_maximize(window);
  if (w.fullscreen) gtk_window_fullscreen(window);
  gtk_container_add(GTK_CONTAINER(window), with_startup_cover(core->view));
  g_signal_connect(core->window, "delete-event", G_CALLBACK(on_delete), core.get());
  g_signal_connect(core->window, "destroy", G_CALLBACK(on_destroy), core.get());
  g_signal_connect_after(core->window, "realize", G_CALLBACK(on_realize), core.get());

  return std::unique_ptr<Shell>(new Shell(std::move(core)));
}

Shell::Shell(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Shell::~Shell() {
  Core& c = *core_;
  disconnect_invoke_bridge(c.content.get());
  c.tray.reset();
  if (c.drop.leave_source) g_source_remove(c.drop.leave_source);
  if (c.window) {
    g_signal_handlers_disconnect_by_data(c.window, core_.get());
    g_signal_handlers_disconnect_by_data(c.view, core_.get());
    gtk_widget_destroy(c.window);
    c.window = nullptr;
    c.view = nullptr;
  }
}

int Shell::run() {
  Core& c = *core_;
  const WindowConfig& w = c.config->main_window;
  if (c.window) {
    gtk_widget_show_all(c.window);
    if (!w.visible) gtk_widget_hide(c.window);
    draw_first_frame(c.window);
    const std::string url = fmt::format("{}/{}", kAssetOrigin, w.url);
    webkit_web_view_load_uri(c.view, url.c_str());
  }

  // Messages from the page are handled by the main loop, which does not run
  // yet (besides the first frame's short turn): commands wait until the hook
  // has returned.
  if (c.callbacks.on_started) {
    auto started = c.callbacks.on_started(*this);
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().c_str());
      return 1;
    }
  }
  c.started = true;
  if (c.closed_while_starting && !(c.callbacks.hide_on_close && c.callbacks.hide_on_close()))
    c.exit(0);

  CoreRef weak = core_;
  TrayActions actions;
  actions.show = [weak] {
    if (auto core = weak.lock()) core->show_window();
  };
  actions.pause_all = [weak] {
    if (auto core = weak.lock(); core && core->callbacks.pause_all)
      core->dispatcher->spawn(core->callbacks.pause_all);
  };
  actions.resume_all = [weak] {
    if (auto core = weak.lock(); core && core->callbacks.resume_all)
      core->dispatcher->spawn(core->callbacks.resume_all);
  };
  actions.quit = [weak] {
    if (auto core = weak.lock()) {
      core->quit_requested.exchange(true);
      core->exit(0);
    }
  };
  std::string icon_path;
  if (!icon_theme_has(c.config->icon_name)) {
    c.tray_icon = std::make_unique<IconFolder>(c.config->icon_name);
    icon_path = c.tray_icon->path().string();
  }
  c.tray = std::make_unique<Tray>(std::string(c.config->icon_name), std::move(actions), icon_path);
  c.tray->set_tooltip(c.tooltip);

  if (!c.exit_requested) {
    glib::MainLoop loop(g_main_loop_new(nullptr, FALSE));
    c.loop = loop.get();
    g_main_loop_run(c.loop);
    c.loop = nullptr;
  }
  return c.exit_code;
}

void Shell::emit(std::string_view event, std::string payload_json) {
  on_main(core_, [event = std::string(event), payload = std::move(payload_json)](Core& c) {
    c.deliver(event, payload);
  });
}

void Shell::send_channel(long long channel, std::string message_json) {
  on_main(core_, [channel, message = std::move(message_json)](Core& c) {
    c.run_script(channel_script(channel, message));
  });
}

void Shell::set_tray_tooltip(std::string text) {
  on_main(core_, [text = std::move(text)](Core& c) {
    c.tooltip = text;
    if (c.tray) c.tray->set_tooltip(text);
  });
}

void Shell::request_exit(int code) {
  on_main(core_, [code](Core& c) { c.exit(code); });
}

void Shell::show_main_window() {
  on_main(core_, [](Core& c) { c.show_window(); });
}

Facilities& Shell::facilities() {
  return core_->facilities;
}

GtkWindow* Shell::main_window() const {
  return core_->window ? GTK_WINDOW(core_->window) : nullptr;
}

WebKitWebView* Shell::web_view() const {
  return core_->view;
}

GtkMenu* Shell::tray_menu() const {
  return core_->tray ? core_->tray->menu() : nullptr;
}

std::string Shell::tray_label() const {
  return core_->tray ? core_->tray->label() : std::string();
}

std::string Shell::tray_icon_theme_path() const {
  return core_->tray ? core_->tray->icon_theme_path() : std::string();
}

std::string Shell::tray_tooltip() const {
  return core_->tooltip;
}

bool Shell::quit_requested() const {
  return core_->quit_requested.load();
}

}  // namespace tessavon
