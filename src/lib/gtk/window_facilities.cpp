/*
 * Registers the page's window commands on the core's facilities and applies the window theme.
 * Handlers hold the core through a weak reference, so a command that arrives after the core is
 * gone gets an error or a neutral success instead of touching it. apply_theme repaints the view's
 * background and queues a window redraw, which makes the startup cover repaint in the new variant,
 * and on X11 also sets or deletes _GTK_THEME_VARIANT on the window. set_theme stores the new
 * theme, applies it and writes it to the theme file.
 */
#include "lib/gtk/window_facilities.hpp"

#include <string>

#include "base/logging.hpp"
#include "lib/facilities/window_theme_file.hpp"
#include "lib/gtk/startup_cover.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tessavon {

// The window frame's light or dark variant, as GTK itself marks a dark
// window for the window manager. The GTK setting that would also do it
// (gtk-application-prefer-dark-theme) is left alone on purpose: WebKit
// derives the page's prefers-color-scheme from it, and the page must keep
// seeing the system's scheme while the frame follows the user's choice.
void apply_theme(Shell::Core& core) {
  // The queued redraw also repaints the cover, which reads core.theme each time it draws.
  if (core.view != nullptr) paint_view_background(core.view, core.theme);
  if (core.window != nullptr) gtk_widget_queue_draw(core.window);
#ifdef GDK_WINDOWING_X11
  if (core.window == nullptr) return;
  GdkWindow* gdk = gtk_widget_get_window(core.window);
  // Before realisation there is no GdkWindow, and off X11 the property does not apply, so both
  // return here.
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return;
  GdkAtom variant = gdk_atom_intern_static_string("_GTK_THEME_VARIANT");
  // System deletes the property rather than naming a variant.
  if (core.theme == WindowTheme::System) {
    gdk_property_delete(gdk, variant);
    return;
  }
  const std::string_view value = core.theme == WindowTheme::Dark ? "dark" : "light";
  // An 8-bit UTF8_STRING property whose length is the byte count, with no terminator.
  gdk_property_change(gdk, variant, gdk_atom_intern_static_string("UTF8_STRING"), 8,
                      GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(value.data()),
                      static_cast<gint>(value.size()));
#else
  (void)core;
#endif
}

void add_window_facilities(const std::shared_ptr<Shell::Core>& shared) {
  Shell::Core& core = *shared;
  // A weak reference, so the facilities do not keep the core alive.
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

  // Each listen gets the next number from next_listener, so one event can have several ids. The
  // reply goes out before c->listened is called.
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
    c->listened(event->get<std::string>());
  });
  // Replies success whatever the arguments; an event left without listeners is erased, so the map
  // holds only events that have some.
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

  // Bad arguments fail even when the core is gone; the same theme again does nothing. A failed
  // write is only logged and the reply is still success, and an empty theme_file skips writing.
  f.add("plugin:window|set_theme", [weak](const nlohmann::json& args, Responder reply) {
    auto c = weak.lock();
    auto theme = window_theme_from_args(args);
    if (!theme) return reply(facility_error(theme.error()));
    if (c && c->theme != *theme) {
      c->theme = *theme;
      apply_theme(*c);
      // Small and rare (a change in the settings): written where it is asked.
      if (!c->theme_file.empty()) {
        if (auto kept = write_window_theme(c->theme_file, *theme); !kept)
          log_warn("tessavon_lib::shell", "the window theme was not kept for the next start: {}",
                   kept.error().message());
      }
    }
    reply(CommandReply::success(nullptr));
  });
  // The page's first frame is on the screen: the window's own drawing of
  // its outline makes way.
  f.add("plugin:window|page_shown", [weak](const nlohmann::json&, Responder reply) {
    if (auto c = weak.lock()) uncover_page(c->window);
    reply(CommandReply::success(nullptr));
  });
  // The move uses the last recorded pointer press (its button, root position and time); without
  // one, the command fails.
  f.add("plugin:window|start_dragging", [weak](const nlohmann::json&, Responder reply) {
    auto c = weak.lock();
    if (!c || !c->window || !c->last_press)
      return reply(facility_error("no pointer press to start dragging from"));
    const Press& p = *c->last_press;
    gtk_window_begin_move_drag(GTK_WINDOW(c->window), static_cast<gint>(p.button),
                               static_cast<gint>(p.x_root), static_cast<gint>(p.y_root), p.time);
    reply(CommandReply::success(nullptr));
  });
  // Shared by both toggle commands; with no core or window it still replies success.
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
  // False when the core or the window is gone.
  f.add("plugin:window|is_maximized", [weak](const nlohmann::json&, Responder reply) {
    auto c = weak.lock();
    reply(CommandReply::success(c && c->window &&
                                gtk_window_is_maximized(GTK_WINDOW(c->window)) != FALSE));
  });

  // Arguments are checked before the core. The reply is moved into the dialog's callback, so the
  // page is answered once, when the dialog ends; the request is copied in for building the answer.
  f.add("plugin:dialog|open", [weak](const nlohmann::json& args, Responder reply) {
    auto c = weak.lock();
    auto request = dialog_request_from_args(args);
    if (!request) return reply(facility_error(request.error()));
    if (!c) return reply(facility_error("the window is gone"));
    GtkWindow* parent = c->window ? GTK_WINDOW(c->window) : nullptr;
    c->file_dialog->open(parent, *request,
                         [req = *request, reply = std::move(reply)](
                             std::expected<DialogChoice, std::string> got) mutable {
                           if (!got) return reply(facility_error(got.error()));
                           reply(CommandReply::success(dialog_answer_json(req, *got)));
                         });
  });
}

}  // namespace tessavon
