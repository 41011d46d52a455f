/*
 * Builds and runs the desktop shell around one shared Core. create initialises GTK, makes a WebKit
 * context that serves the asset scheme, a web view with the invoke bridge, facilities and signal
 * handlers, and the top-level window. run shows the window, loads the start page, runs the
 * start-up hook, builds the tray and spins the main loop until Core::exit quits it. The
 * thread-safe public methods never touch GTK themselves: on_main queues them to the main context
 * with only a weak reference, so a job that arrives after the shell is gone does nothing. GTK
 * handlers receive a raw Core pointer and are disconnected in the destructor before the window is
 * destroyed.
 */
#include "lib/gtk/shell.hpp"

#include <cstdio>
#include <functional>

#include <fmt/format.h>
#include "base/logging.hpp"

#include "lib/facilities/window_theme_file.hpp"
#include "lib/gtk/app_icon.hpp"
#include "lib/gtk/asset_scheme.hpp"
#include "lib/gtk/desktop_font.hpp"
#include "lib/gtk/file_drops.hpp"
#include "lib/gtk/invoke_bridge.hpp"
#include "lib/gtk/shell_core.hpp"
#include "lib/gtk/startup_cover.hpp"
#include "lib/gtk/window_facilities.hpp"

namespace tessavon {

namespace {

// Runs `f` on the main thread with the shell's core, if the shell still
// exists by then.
template <typename F>
void on_main(CoreRef core, F f) {
  // Heap-allocated because GLib carries a plain pointer; the destroy notify deletes it whether or
  // not it ran. lock() fails once the Shell has released its shared_ptr.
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

// Same rule as shows_origin, applied to a URI string: the origin followed by "/" and a path
// matches, the bare origin does not.
bool is_ours(std::string_view uri) {
  const std::string_view origin = kAssetOrigin;
  return uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/';
}

// Only these four schemes ever reach open_external; "file:" or "javascript:" addresses are
// dropped.
bool opens_externally(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

// FALSE lets GTK destroy the window, which reaches on_destroy and ends the application; TRUE keeps
// the window alive.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  // After the tray's quit the close goes through without asking about hiding.
  if (core->quit_requested.load()) return FALSE;
  if (!core->started) {
    // The window is up before the application has read the user's choice
    // between hiding and ending; it goes out of sight now and the choice is
    // made once the start-up hook has returned.
    core->closed_while_starting = true;
    gtk_widget_hide(window);
    return TRUE;
  }
  // An absent hide_on_close counts as false.
  const bool hide = core->callbacks.hide_on_close && core->callbacks.hide_on_close();
  if (!hide) return FALSE;  // the window closes and the application ends
  gtk_widget_hide(window);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  // Cleared first so run_script, show_window and the destructor treat the widgets as gone; exit
  // keeps the code of an earlier request.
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
  // Responses are left to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  // Only top-level navigations inside our origin are used; a new-window request for our own origin
  // is ignored like any other.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_ours(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && opens_externally(uri) &&
      core->callbacks.open_external) {
    core->callbacks.open_external(uri);
  }
  // Every other request is ignored, after an outside link has possibly been handed to the default
  // program.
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
  // Returning null tells WebKit no view was created.
  return nullptr;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  log_warn("tessavon_lib::shell", "the web view's process ended (reason {}); reloading the page",
           static_cast<int>(reason));
  // The reload starts a new load, so on_load_changed clears the listeners of the dead page.
  webkit_web_view_reload(view);
}

// A new page listens afresh: the listeners of the one before are gone.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Until the new page listens again, deliver drops its events.
  if (event == WEBKIT_LOAD_STARTED) static_cast<Shell::Core*>(data)->listeners.clear();
}

// Web notifications are the page's own, from its own origin only; every
// other permission (location, camera, microphone...) is refused.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // The origin is checked at the moment of each request, not only when the context granted
  // notifications up front.
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && shows_origin(view, kAssetOrigin))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  // Only single presses are recorded; the extra events of a double or triple press leave the first
  // press in place.
  if (event->type == GDK_BUTTON_PRESS)
    core->last_press = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page gets the press as usual
}

void on_realize(GtkWidget*, gpointer data) {
  // Connected after GTK's own realize handler, so the window already has its GdkWindow here.
  apply_theme(*static_cast<Shell::Core*>(data));
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(const AppConfig& config,
                                                                 const AssetTable& assets,
                                                                 Dispatcher& dispatcher,
                                                                 ShellCallbacks callbacks,
                                                                 ShellOptions options) {
  // A program name set earlier wins over the identifier.
  if (g_get_prgname() == nullptr) g_set_prgname(std::string(config.identifier).c_str());
  g_set_application_name(std::string(config.product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");

  // Shell owns the Core; on_main jobs and tray actions hold weak references, and GTK handlers hold
  // the raw pointer.
  auto core = std::make_shared<Core>();
  core->config = &config;
  core->dispatcher = &dispatcher;
  core->callbacks = std::move(callbacks);
  core->file_dialog =
      options.file_dialog ? options.file_dialog : std::make_shared<NativeFileDialog>();
  core->theme_file = std::move(options.theme_file);
  if (!core->theme_file.empty()) core->theme = read_window_theme(core->theme_file);

  // An empty web_data_dir gives an ephemeral session, and web_cache_dir is used only when a data
  // dir is set.
  glib::Object<WebKitWebsiteDataManager> data_manager(
      options.web_data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", options.web_data_dir.c_str(),
                                            "base-cache-directory", options.web_cache_dir.c_str(),
                                            nullptr));
  core->context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Registered before the view exists, so the first load can be served from the asset table.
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
  follow_desktop_font(core->view);
  paint_view_background(core->view, core->theme);
  add_window_facilities(core);
  // Points into Core for the authority and facilities, so the destructor disconnects the bridge
  // before anything else.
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
  // Needs the view to exist, so it comes after the view's own signals.
  track_file_drops(*core);

  const WindowConfig& w = config.main_window;
  core->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(core->window);
  gtk_widget_set_name(core->window, std::string(w.label).c_str());
  gtk_window_set_title(window, std::string(w.title).c_str());
  gtk_window_set_icon_name(window, std::string(config.icon_name).c_str());
  // The embedded icon is used only when the desktop's icon theme lacks the named one.
  if (!icon_theme_has(config.icon_name)) {
    if (auto icon = embedded_app_icon()) gtk_window_set_icon(window, icon.get());
  }
  gtk_window_set_default_size(window, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  // Only a minimum size is hinted; there is no maximum.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_position(window, w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_keep_above(window, w.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, w.skip_taskbar);
  gtk_window_set_accept_focus(window, w.focus);
  if (w.maximized) gtk_window_maximize(window);
  if (w.fullscreen) gtk_window_fullscreen(window);
  // The cover gets a pointer to core->theme, which lives as long as the Core.
  gtk_container_add(GTK_CONTAINER(window), with_startup_cover(core->view, &core->theme));
  g_signal_connect(core->window, "delete-event", G_CALLBACK(on_delete), core.get());
  g_signal_connect(core->window, "destroy", G_CALLBACK(on_destroy), core.get());
  g_signal_connect_after(core->window, "realize", G_CALLBACK(on_realize), core.get());

  // The constructor is private, so create is the only way to get a Shell.
  return std::unique_ptr<Shell>(new Shell(std::move(core)));
}

Shell::Shell(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Order matters: the bridge goes first so no page message reaches the dispatcher or facilities,
// then the tray and any pending drop leave. Handlers are disconnected by data before
// gtk_widget_destroy, so on_destroy does not run. The window is already null when the user closed
// it.
Shell::~Shell() {
  Core& c = *core_;
  disconnect_invoke_bridge(c.content.get());
  c.tray.reset();
  cancel_file_drop(c);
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
    // The frame's variant of a kept choice, before its first frame.
    apply_theme(c);
    // The window is shown and then hidden, so an invisible window is still realised and themed.
    if (!w.visible) gtk_widget_hide(c.window);
    draw_first_frame(c.window);
    // A w.url of "index.html" gives "<origin>/index.html", which is_ours accepts.
    const std::string url = fmt::format("{}/{}", kAssetOrigin, w.url);
    webkit_web_view_load_uri(c.view, url.c_str());
  }

  // Messages from the page are handled by the main loop, which does not run
  // yet (besides the first frame's short turn): commands wait until the hook
  // has returned.
  if (c.callbacks.on_started) {
    auto started = c.callbacks.on_started(*this);
    // Returns before `started` is set, so the main loop never runs; the destructor still cleans
    // up.
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().c_str());
      return 1;
    }
  }
  c.started = true;
  // A close that came during start-up is decided now; when hiding is not chosen, exit sets
  // exit_requested and the loop below is skipped.
  if (c.closed_while_starting && !(c.callbacks.hide_on_close && c.callbacks.hide_on_close()))
    c.exit(0);

  // Weak, so the tray does not keep the Core alive and its actions do nothing once the shell is
  // gone.
  CoreRef weak = core_;
  TrayActions actions;
  actions.show = [weak] {
    if (auto core = weak.lock()) core->show_window();
  };
  actions.pause_all = [weak] {
    // Runs on a dispatcher worker through spawn, not on the main thread.
    if (auto core = weak.lock(); core && core->callbacks.pause_all)
      core->dispatcher->spawn(core->callbacks.pause_all);
  };
  actions.resume_all = [weak] {
    if (auto core = weak.lock(); core && core->callbacks.resume_all)
      core->dispatcher->spawn(core->callbacks.resume_all);
  };
  actions.quit = [weak] {
    if (auto core = weak.lock()) {
      // Set before exit, so a window close that follows is not turned into a hide by on_delete.
      core->quit_requested.exchange(true);
      core->exit(0);
    }
  };
  std::string icon_path;
  // Held in Core so the icon folder lives as long as the tray that looks in it.
  if (!icon_theme_has(c.config->icon_name)) {
    c.tray_icon = std::make_unique<IconFolder>(c.config->icon_name);
    icon_path = c.tray_icon->path().string();
  }
  c.tray = std::make_unique<Tray>(std::string(c.config->icon_name), std::move(actions), icon_path);
  // Applies a tooltip set before the tray existed.
  c.tray->set_tooltip(c.tooltip);

  // Skipped when an exit came during start-up: exit could not quit a loop that did not exist yet.
  if (!c.exit_requested) {
    glib::MainLoop loop(g_main_loop_new(nullptr, FALSE));
    c.loop = loop.get();
    g_main_loop_run(c.loop);
    // Cleared before the handle unrefs the loop, so a later exit does not quit a freed loop.
    c.loop = nullptr;
  }
  return c.exit_code;
}

std::size_t Shell::listeners_of(std::string_view event) const {
  // The transparent comparator lets a string_view look up a std::string key without a copy.
  auto it = core_->listeners.find(event);
  return it == core_->listeners.end() ? 0 : it->second.size();
}

void Shell::emit(std::string_view event, std::string payload_json) {
  // The event name is copied because the caller's view may not outlive the queued job.
  on_main(core_, [event = std::string(event), payload = std::move(payload_json)](Core& c) {
    c.deliver(event, payload);
  });
}

void Shell::send_channel(long long channel, std::string message_json) {
  on_main(core_, [channel, message = std::move(message_json)](Core& c) {
    // Channel messages skip the listener check; run_script does nothing once the view is null.
    c.run_script(channel_script(channel, message));
  });
}

void Shell::set_tray_tooltip(std::string text) {
  on_main(core_, [text = std::move(text)](Core& c) {
    // Stored even without a tray, so run() applies it when the tray is built.
    c.tooltip = text;
    if (c.tray) c.tray->set_tooltip(text);
  });
}

void Shell::request_exit(int code) {
  // Only the first requested code counts; exit ignores the later ones.
  on_main(core_, [code](Core& c) { c.exit(code); });
}

void Shell::show_main_window() {
  on_main(core_, [](Core& c) { c.show_window(); });
}

Facilities& Shell::facilities() {
  return core_->facilities;
}

GtkWindow* Shell::main_window() const {
  // Null once the window has been destroyed.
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
