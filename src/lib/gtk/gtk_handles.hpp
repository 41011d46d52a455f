// Owning handles for the GLib, GTK and WebKit references the window code
// holds, so each is released once, on every path.
#pragma once

#include <memory>

#include <webkit2/webkit2.h>

#include "platform/glib_handles.hpp"

namespace tessavon::glib {

struct MainLoopUnref {
  void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
};
using MainLoop = std::unique_ptr<GMainLoop, MainLoopUnref>;

struct UserScriptUnref {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};
using UserScript = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using Reply = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using Strv = std::unique_ptr<gchar*, StrvFree>;

}  // namespace tessavon::glib
