// The page's way into the program. The page's own script bundle posts
//   window.webkit.messageHandlers.ipc.postMessage({cmd: "<name>", args: {...}})
// and the promise resolves with the JSON text {"ok": value} or
// {"err": value}: as text, because WebKit does not keep the key order of an
// object reply, and as an envelope, so an error keeps its JSON value.
//
// A name starting with "plugin:" is a facility of the shell and runs only
// when the permission authority allows it for this window and origin;
// refused calls answer {"err": "<name> not allowed"} and run nothing. Every
// other name goes to the dispatcher. Nothing is taken from a page of another
// origin.
//
// Into the page, the shell dispatches one DOM event on window,
//   new CustomEvent("tessavon:ipc", {detail})
// with detail {"event": name, "payload": value} for an event the page
// listens to (plugin:event|listen), and {"channel": id, "message": value}
// for a message on a channel the page passed as a number in a call's
// arguments (the updater's progress). No script object of the shell is put
// into the page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "commands/dispatcher.hpp"
#include "lib/facilities/facilities.hpp"
#include "lib/facilities/permissions.hpp"

namespace tessavon {

inline constexpr const char* kIpcHandlerName = "ipc";
inline constexpr const char* kIpcDomEvent = "tessavon:ipc";

struct InvokeBridge {
  WebKitWebView* view = nullptr;  // owns the manager, so outlives the connection
  Dispatcher* dispatcher = nullptr;
  const PermissionAuthority* authority = nullptr;
  const Facilities* facilities = nullptr;
  std::string origin;        // "tessavon://localhost"
  std::string window_label;  // "main"
};

// Adds the message handler to `manager`. Everything in `bridge` must outlive
// the manager's signal connection (see disconnect_invoke_bridge).
void install_invoke_bridge(WebKitUserContentManager* manager, InvokeBridge bridge);
void disconnect_invoke_bridge(WebKitUserContentManager* manager);

// Whether the view shows a page of `origin`.
bool shows_origin(WebKitWebView* view, std::string_view origin);

// The scripts that hand one event, or one channel message, to the page.
std::string event_script(std::string_view event, std::string_view payload_json);
std::string channel_script(long long channel, std::string_view message_json);

}  // namespace tessavon
