// The page's way into the program: window.__TESSAVON__.invoke(cmd, args)
// posts to a script message handler with reply; the call is handed to the
// dispatcher and its answer goes back to the page from the GTK main thread.
// Events reach listeners registered with window.__TESSAVON__.listen.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "commands/dispatcher.hpp"

namespace tessavon {

// Adds the page-side script and the message handler to `manager`. Messages
// are taken only while `view` shows a page of `origin`; `dispatcher` must
// outlive the manager's signal connection (see disconnect_invoke_bridge).
void install_invoke_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                           Dispatcher& dispatcher, std::string origin);
void disconnect_invoke_bridge(WebKitUserContentManager* manager);

// The script that hands one event to the page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace tessavon
