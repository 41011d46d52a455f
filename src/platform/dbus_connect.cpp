/*
 * Makes a blocking bus connection bounded by a CallDeadline. The cancellable goes into the GIO
 * call, and once the call returns, the deadline tells whether a failure came from running out of
 * time, which picks the message.
 */
#include "platform/dbus_connect.hpp"

#include <fmt/format.h>

#include "platform/call_deadline.hpp"

namespace tessavon {

Result<glib::Object<GDBusConnection>> connect_bus(GBusType type, const std::string& address,
                                                  std::chrono::milliseconds timeout) {
  CallDeadline deadline(timeout);
  GError* raw = nullptr;
  // A private connection has to authenticate as a client and register with the bus itself;
  // g_bus_get_sync returns the shared connection, already set up.
  GDBusConnection* connection =
      address.empty()
          ? g_bus_get_sync(type, deadline.cancellable(), &raw)
          : g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, deadline.cancellable(), &raw);
  // finish joins the timer before the result is read, so timed_out is settled; glib::Error then
  // takes ownership of raw.
  const bool timed_out = deadline.finish();
  glib::Error error(raw);
  if (!connection) {
    const char* bus = type == G_BUS_TYPE_SYSTEM ? "system" : "session";
    return fail(AppError::io(LibraryError{
        timed_out ? fmt::format("the {} bus did not answer within {} ms", bus, timeout.count())
                  : fmt::format("no {} bus", bus),
        {glib::message(error.get())}}));
  }
  return glib::Object<GDBusConnection>(connection);
}

}  // namespace tessavon
