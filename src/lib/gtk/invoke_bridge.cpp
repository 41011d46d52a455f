#include "lib/gtk/invoke_bridge.hpp"

#include <memory>

#include "base/json_value.hpp"

namespace tessavon {
namespace {

constexpr const char* kHandlerName = "tessavon";

// Injected before the page's own scripts, in the page's world. Answers come
// back as the JSON text of {"ok": value} or {"err": value}: as text, because
// WebKit does not keep the key order of an object reply, and as an envelope,
// so an error keeps its JSON value (the promise rejects with it, not with an
// Error object).
constexpr const char* kPageScript = R"js((() => {
  "use strict";
  if (window.__TESSAVON__) return;
  const channel = window.webkit.messageHandlers.tessavon;
  const listeners = new Map();
  const has = (o, k) => o !== null && typeof o === "object" && Object.prototype.hasOwnProperty.call(o, k);
  const api = {
    invoke(cmd, args = {}) {
      return channel.postMessage({ cmd: String(cmd), args }).then((text) => {
        const answer = JSON.parse(text);
        if (has(answer, "ok")) return answer.ok;
        throw has(answer, "err") ? answer.err : answer;
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (e) => handler(e);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of Array.from(set)) {
        try { entry({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__TESSAVON__", { value: Object.freeze(api) });
})();)js";

struct BridgeData {
  WebKitWebView* view;  // owns the manager, so outlives this connection
  Dispatcher* dispatcher;
  std::string origin;
};

// An answer on its way to the main thread. Dropping it unanswered releases
// the reply, which WebKit then rejects. Never copied: it owns two references.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string answer;  // {"ok": ...} or {"err": ...} as JSON text

  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

gboolean deliver(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(pending->context, pending->answer.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

bool page_is_ours(WebKitWebView* view, const std::string& origin) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  const std::string_view u(uri);
  return u.starts_with(origin) && u.size() > origin.size() && u[origin.size()] == '/';
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  auto* data = static_cast<BridgeData*>(user_data);
  if (!page_is_ours(data->view, data->origin)) {
    webkit_script_message_reply_return_error_message(reply, "invoke is not allowed from this page");
    return TRUE;
  }
  JSCValue* cmd =
      jsc_value_is_object(message) ? jsc_value_object_get_property(message, "cmd") : nullptr;
  if (cmd == nullptr || !jsc_value_is_string(cmd)) {
    if (cmd) g_object_unref(cmd);
    webkit_script_message_reply_return_error_message(reply, "invoke needs a command name");
    return TRUE;
  }
  char* name_text = jsc_value_to_string(cmd);
  std::string name(name_text ? name_text : "");
  g_free(name_text);
  g_object_unref(cmd);

  CommandPayload payload;
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (jsc_value_is_array_buffer(args) || jsc_value_is_typed_array(args)) {
    payload.bytes = true;
  } else if (!jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    char* json = jsc_value_to_json(args, 0);
    // Depth-limited like every reader of outside text.
    auto parsed = json::parse_value(json ? json : "null");
    g_free(json);
    payload.args = parsed ? std::move(*parsed) : nlohmann::json::object();
  }
  g_object_unref(args);

  auto pending = std::make_shared<std::unique_ptr<PendingReply>>(
      new PendingReply{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                       {}});
  data->dispatcher->invoke(name, std::move(payload), [pending](CommandReply answer) {
    // The answer is JSON text already: spliced in, not parsed again.
    auto owned = std::move(*pending);
    owned->answer = (answer.ok ? "{\"ok\":" : "{\"err\":") + answer.json + "}";
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, owned.release(),
                               [](gpointer p) { delete static_cast<PendingReply*>(p); });
  });
  return TRUE;
}

}  // namespace

void install_invoke_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                           Dispatcher& dispatcher, std::string origin) {
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  auto* data = new BridgeData{view, &dispatcher, std::move(origin)};
  g_signal_connect_data(
      manager, "script-message-with-reply-received::tessavon", G_CALLBACK(on_message), data,
      [](gpointer p, GClosure*) { delete static_cast<BridgeData*>(p); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
}

void disconnect_invoke_bridge(WebKitUserContentManager* manager) {
  webkit_user_content_manager_unregister_script_message_handler(manager, kHandlerName);
  g_signal_handlers_disconnect_matched(manager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_message), nullptr);
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  // The payload is JSON text from our own writers, and JSON is a JavaScript
  // expression, so it goes in as is.
  return "window.__TESSAVON__ && window.__TESSAVON__.emit(" + dump(nlohmann::ordered_json(event)) +
         ", " + std::string(payload_json) + ");";
}

}  // namespace tessavon
