#include "platform/gio_types.hpp"

#include <mutex>

#include <gio/gio.h>
#include <gio/gunixconnection.h>
#include <gio/gunixcredentialsmessage.h>
#include <gio/gunixfdlist.h>
#include <gio/gunixsocketaddress.h>
#include <libsecret/secret.h>

namespace tessavon {

namespace {

void register_all() {
  // Classes are initialised as well, since their initialisers ask for
  // further types (a proxy's asks for the connection's, for instance).
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GType classes[] = {
      // A bus connection and the calls on it.
      G_TYPE_DBUS_CONNECTION,
      G_TYPE_DBUS_PROXY,
      G_TYPE_DBUS_MESSAGE,
      G_TYPE_DBUS_AUTH_OBSERVER,
      G_TYPE_UNIX_FD_LIST,
      G_TYPE_CREDENTIALS,
      G_TYPE_UNIX_CREDENTIALS_MESSAGE,
      G_TYPE_SOCKET_CONTROL_MESSAGE,
      G_TYPE_SOCKET,
      G_TYPE_SOCKET_CLIENT,
      G_TYPE_SOCKET_CONNECTION,
      G_TYPE_UNIX_CONNECTION,
      G_TYPE_TCP_CONNECTION,
      G_TYPE_UNIX_SOCKET_ADDRESS,
      G_TYPE_INET_SOCKET_ADDRESS,
      G_TYPE_PROXY_ADDRESS,
      G_TYPE_SOCKET_ADDRESS_ENUMERATOR,
      G_TYPE_FILTER_INPUT_STREAM,
      G_TYPE_FILTER_OUTPUT_STREAM,
      G_TYPE_BUFFERED_INPUT_STREAM,
      G_TYPE_DATA_INPUT_STREAM,
      G_TYPE_DATA_OUTPUT_STREAM,
      G_TYPE_MEMORY_INPUT_STREAM,
      G_TYPE_CANCELLABLE,
      G_TYPE_TASK,
      G_TYPE_SIMPLE_ASYNC_RESULT,  // deprecated, still used inside the libraries
      G_TYPE_APP_LAUNCH_CONTEXT,
      // The keyring.
      SECRET_TYPE_SERVICE,
      SECRET_TYPE_COLLECTION,
      SECRET_TYPE_ITEM,
      SECRET_TYPE_PROMPT,
  };
  G_GNUC_END_IGNORE_DEPRECATIONS
  for (GType type : classes) g_type_class_unref(g_type_class_ref(type));
  const GType others[] = {
      G_TYPE_DBUS_INTERFACE,
      G_TYPE_INITABLE,
      G_TYPE_ASYNC_INITABLE,
      G_TYPE_SEEKABLE,
      G_TYPE_POLLABLE_INPUT_STREAM,
      G_TYPE_POLLABLE_OUTPUT_STREAM,
      G_TYPE_DATA_STREAM_BYTE_ORDER,
      G_TYPE_DATA_STREAM_NEWLINE_TYPE,
      SECRET_TYPE_VALUE,
  };
  for (GType type : others) g_type_ensure(type);
}

}  // namespace

void register_gio_types() {
  static std::once_flag once;
  std::call_once(once, register_all);
}

}  // namespace tessavon
