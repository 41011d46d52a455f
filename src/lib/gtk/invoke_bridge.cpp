/*
 * Carries the page's "ipc" script messages into the program and answers them. on_message accepts a
 * message only while the view shows the bridge's origin, reads a command name and optional
 * arguments, and sends the call to the dispatcher, to a shell facility or to a refusal, as the
 * permission authority decides. Every path answers through a Responder that may be called on any
 * thread: it wraps the answer in an {"ok"} or {"err"} envelope and queues it to the main context,
 * where deliver resolves the WebKit reply. The other direction builds script text that dispatches
 * one tessavon:ipc CustomEvent on window.
 */
#include "lib/gtk/invoke_bridge.hpp"

#include <memory>

#include "base/json_value.hpp"
#include "base/json_write.hpp"
#include "lib/gtk/gtk_handles.hpp"

namespace tessavon {
namespace {

// An answer on its way to the main thread. Dropping it unanswered releases
// the reply, which WebKit then rejects.
struct PendingReply {
  // Holds its own reference, taken in responder_for, so the reply stays usable after on_message
  // has returned.
  glib::Reply reply;
  // Kept because deliver needs a context to build the JavaScript string, possibly long after the
  // message value itself is gone.
  glib::Object<JSCContext> context;
  std::string answer;  // {"ok": ...} or {"err": ...} as JSON text
  // What the answer holds until the page has it (CommandReply::held).
  std::shared_ptr<void> held;
};

// Runs once on the main context, since it returns G_SOURCE_REMOVE; the destroy notify given to
// g_main_context_invoke_full then deletes the PendingReply, which releases the reply, the context
// and whatever `held` kept alive.
gboolean deliver(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  glib::Object<JSCValue> value(
      jsc_value_new_string(pending->context.get(), pending->answer.c_str()));
  webkit_script_message_reply_return_value(pending->reply.get(), value.get());
  return G_SOURCE_REMOVE;
}

// A responder that may be called from any thread and answers the page from
// the main thread.
Responder responder_for(WebKitScriptMessageReply* reply, JSCValue* message) {
  auto pending = std::make_unique<PendingReply>(PendingReply{
      glib::Reply(webkit_script_message_reply_ref(reply)),
      glib::Object<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
      {}});
  // Mutable because the first call releases `pending`; any later call finds it null and returns,
  // so a command is answered at most once.
  return [pending = std::move(pending)](CommandReply answer) mutable {
    if (!pending) return;  // answered already
    // answer.json is already JSON text, so a success holding 42 becomes {"ok":42} with nothing
    // re-encoded.
    pending->answer = (answer.ok ? "{\"ok\":" : "{\"err\":") + answer.json + "}";
    pending->held = std::move(answer.held);
    // On the thread that owns the default context, GLib runs deliver at once; elsewhere it queues
    // it. Either way the source owns the released pointer and the destroy notify frees it.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, pending.release(),
                               [](gpointer p) { delete static_cast<PendingReply*>(p); });
  };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  const auto* bridge = static_cast<const InvokeBridge*>(user_data);
  // Checked before any parsing, so a page of another origin gets only this error and no command is
  // looked up.
  const bool local = shows_origin(bridge->view, bridge->origin);
  if (!local) {
    webkit_script_message_reply_return_error_message(reply, "invoke is not allowed from this page");
    return TRUE;
  }
  // A message that is not an object, such as a bare string, gives a null cmd and the error below.
  glib::Object<JSCValue> cmd(
      jsc_value_is_object(message) ? jsc_value_object_get_property(message, "cmd") : nullptr);
  if (!cmd || !jsc_value_is_string(cmd.get())) {
    webkit_script_message_reply_return_error_message(reply, "invoke needs a command name");
    return TRUE;
  }
  glib::String name_text(jsc_value_to_string(cmd.get()));
  // A failed conversion gives an empty name, which still goes to the authority like any other
  // name.
  const std::string name(name_text ? name_text.get() : "");

  CommandPayload payload;
  glib::Object<JSCValue> args(jsc_value_object_get_property(message, "args"));
  // Binary arguments only set the flag; args is left as constructed.
  if (jsc_value_is_array_buffer(args.get()) || jsc_value_is_typed_array(args.get())) {
    payload.bytes = true;
  } else if (!jsc_value_is_undefined(args.get()) && !jsc_value_is_null(args.get())) {
    // Serialised without indentation and parsed again; a null serialisation parses as "null", and
    // a parse failure becomes an empty object.
    glib::String json(jsc_value_to_json(args.get(), 0));
    // Depth-limited like every reader of outside text.
    auto parsed = json::parse_value(json ? json.get() : "null");
    payload.args = parsed ? std::move(*parsed) : nlohmann::json::object();
  }

  // Built before the verdict so all three branches answer through the same envelope and reply
  // reference.
  Responder respond = responder_for(reply, message);
  const CallContext caller{bridge->window_label, bridge->window_label, local};
  switch (bridge->authority->check(name, caller)) {
    case Verdict::Application:
      bridge->dispatcher->invoke(name, std::move(payload), std::move(respond));
      break;
    case Verdict::Refused:
      respond(CommandReply::failure(not_allowed_text(name)));
      break;
    case Verdict::Allowed:
      bridge->facilities->call(name, payload.args, std::move(respond));
      break;
  }
  // TRUE tells WebKit the reply is taken care of, even when the answer comes later.
  return TRUE;
}

}  // namespace

bool shows_origin(WebKitWebView* view, std::string_view origin) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  const std::string_view u(uri);
  return u.starts_with(origin) && u.size() > origin.size() && u[origin.size()] == '/';
}

// The heap copy is deleted by the closure's destroy notify when the handler is disconnected. The
// null world name registers the handler in the default script world.
void install_invoke_bridge(WebKitUserContentManager* manager, InvokeBridge bridge) {
  auto* data = new InvokeBridge(std::move(bridge));
  g_signal_connect_data(
      manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), data,
      [](gpointer p, GClosure*) { delete static_cast<InvokeBridge*>(p); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kIpcHandlerName,
                                                                         nullptr);
}

void disconnect_invoke_bridge(WebKitUserContentManager* manager) {
  webkit_user_content_manager_unregister_script_message_handler(manager, kIpcHandlerName);
  // Matching on on_message removes this handler, and that runs the destroy notify which deletes
  // the InvokeBridge.
  g_signal_handlers_disconnect_matched(manager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_message), nullptr);
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  // The payload is JSON text from our own writers, and JSON is a JavaScript
  // expression, so it goes in as is.
  return "window.dispatchEvent(new CustomEvent(\"tessavon:ipc\", {detail: {\"event\": " +
         dump_json(nlohmann::ordered_json(event)) + ", \"payload\": " + std::string(payload_json) +
         "}}));";
}

// The numeric id goes in through to_string, and the message JSON is inserted as is, as in
// event_script.
std::string channel_script(long long channel, std::string_view message_json) {
  return "window.dispatchEvent(new CustomEvent(\"tessavon:ipc\", {detail: {\"channel\": " +
         std::to_string(channel) + ", \"message\": " + std::string(message_json) + "}}));";
}

}  // namespace tessavon
