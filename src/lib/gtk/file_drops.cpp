/*
 * Turns drags of files from other programs onto the web view into page events for enter, over,
 * leave and drop, carrying local paths and a position. The DropState in Shell::Core is shared by
 * the handlers. Motion starts a drag and asks for the URI list. Data-received answers the pending
 * Enter or Drop request. Leave is put off to an idle source, which a drop cancels. end_drop resets
 * the state and removes any pending idle source.
 */
#include "lib/gtk/file_drops.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
namespace tessavon {
namespace {

using nlohmann::ordered_json;

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag of files from another program; drags inside the page are the
// page's own business.
bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  // A non-null source widget means the drag began inside this application.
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
  // Once a drag is active, later motions skip the target check.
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
    // The paths arrive later in drag-data-received; until then entered stays false, so earlier
    // motions send no over event.
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (core.drop.entered) {
    ordered_json payload;
    payload["position"] = position_json(x, y);
    core.deliver(kDragOverEvent, dump_json(payload));
  }
  // Answers copy as the action for each accepted motion.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_leave(gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  core.drop.leave_source = 0;
  // Read before end_drop wipes the state: a drag whose paths never reached the page gets no leave
  // event.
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
  // The source id is kept so that a motion or a drop can remove it; at most one is pending.
  core.drop.leave_source = g_idle_add(emit_leave, data);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  // A drop is refused unless a motion has already accepted the drag.
  if (!core.drop.active) return FALSE;
  if (core.drop.leave_source) {
    g_source_remove(core.drop.leave_source);
    core.drop.leave_source = 0;
  }
  core.drop.x = x;
  core.drop.y = y;
  // Asks for the URI list again; the drop completes only when that data arrives.
  core.drop.waiting = DropState::Waiting::Drop;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& core = *static_cast<Shell::Core*>(data);
  if (!core.drop.active || core.drop.waiting == DropState::Waiting::Nothing) return;
  // Stops the rest of the handlers, the web view's own among them, from handling this data.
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
    core.deliver(kDragEnterEvent, dump_json(payload));
    return;
  }
  // Reports success, with no delete, to the source before the state is reset and the page is told.
  gtk_drag_finish(context, TRUE, FALSE, time);
  end_drop(core);
  core.deliver(kDragDropEvent, dump_json(payload));
}

}  // namespace

void track_file_drops(Shell::Core& core) {
  GtkWidget* view = GTK_WIDGET(core.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &core);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &core);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &core);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &core);
}

void cancel_file_drop(Shell::Core& core) {
  end_drop(core);
}

}  // namespace tessavon
