/*
 * Holds at most one sleep inhibitor while active, with every change made under mutex_.
 * set_active(true) tries logind on the system bus and then the session's screen saver, while
 * set_active(false) and the destructor call release, which drops whichever one was taken. logind
 * hands back a file descriptor that stays open; the screen saver hands back a cookie, and its
 * connection is kept so that UnInhibit goes over the same one.
 */
#include "platform/dbus_keep_awake.hpp"

#include <unistd.h>

#include <gio/gunixfdlist.h>

#include "base/logging.hpp"

#include "platform/dbus_connect.hpp"
#include "platform/gio_types.hpp"

namespace tessavon {

namespace {
constexpr std::string_view kKeepAwakeLog = "tessavon_lib::keep_awake";
}  // namespace

DbusKeepAwake::DbusKeepAwake(DbusKeepAwakeOptions options) : options_(std::move(options)) {
  register_gio_types();
}

DbusKeepAwake::~DbusKeepAwake() {
  // The lock keeps release from running alongside a set_active call on another thread.
  std::lock_guard lock(mutex_);
  release();
}

void DbusKeepAwake::set_active(bool active) {
  std::lock_guard lock(mutex_);
  // Repeating the current value does nothing, so an inhibitor is asked for at most once each time
  // the state turns active.
  if (active == active_) return;
  active_ = active;
  if (!active) {
    release();
    return;
  }
  // Short-circuit order: the screen saver is asked only when logind gave nothing.
  if (inhibit_with_login1() || inhibit_with_screensaver()) return;
  // Nothing to ask on this system: transfers go on, the system may sleep.
  log_debug(kKeepAwakeLog, "no inhibitor service answered");
}

bool DbusKeepAwake::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

DbusKeepAwake::Holder DbusKeepAwake::holder() const {
  std::lock_guard lock(mutex_);
  if (inhibit_fd_ >= 0) return Holder::Login1;
  if (screensaver_bus_) return Holder::ScreenSaver;
  return Holder::None;
}

bool DbusKeepAwake::inhibit_with_login1() {
  auto bus = connect_bus(G_BUS_TYPE_SYSTEM, options_.system_bus_address, options_.call_timeout);
  // No system bus means no logind, and set_active moves on to the screen saver.
  if (!bus) return false;
  GUnixFDList* raw_fds = nullptr;
  GError* raw_error = nullptr;
  // No auto-start: where logind is not running, asking must not wait for it.
  glib::Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus->get(), "org.freedesktop.login1", "/org/freedesktop/login1",
      "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle", options_.who.c_str(), options_.why.c_str(), "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<gint>(options_.call_timeout.count()), nullptr, &raw_fds, nullptr, &raw_error));
  glib::Error error(raw_error);
  // Both the reply and the fd list are put into owners before the test, so they are freed on every
  // return path.
  glib::Object<GUnixFDList> fds(raw_fds);
  if (!reply || !fds) {
    log_debug(kKeepAwakeLog, "logind inhibit failed: {}", glib::message(error.get()));
    return false;
  }
  gint32 index = -1;
  // The reply's handle is an index into the returned fd list, not a descriptor.
  g_variant_get(reply.get(), "(h)", &index);
  GError* fd_error = nullptr;
  int fd = g_unix_fd_list_get(fds.get(), index, &fd_error);  // a duplicate we own
  glib::Error fd_error_owner(fd_error);
  if (fd < 0) return false;
  // The bus connection can close on return, because the logind inhibitor lasts as long as this
  // descriptor.
  inhibit_fd_ = fd;
  return true;
}

bool DbusKeepAwake::inhibit_with_screensaver() {
  auto bus = connect_bus(G_BUS_TYPE_SESSION, options_.session_bus_address, options_.call_timeout);
  if (!bus) return false;
  GError* raw_error = nullptr;
  glib::Variant reply(g_dbus_connection_call_sync(
      bus->get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
      "org.freedesktop.ScreenSaver", "Inhibit",
      g_variant_new("(ss)", options_.who.c_str(), options_.why.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(options_.call_timeout.count()), nullptr,
      &raw_error));
  glib::Error error(raw_error);
  if (!reply) {
    log_debug(kKeepAwakeLog, "screensaver inhibit failed: {}", glib::message(error.get()));
    return false;
  }
  // The cookie is kept because UnInhibit must name it later.
  g_variant_get(reply.get(), "(u)", &screensaver_cookie_);
  screensaver_bus_ = std::move(*bus);
  return true;
}

void DbusKeepAwake::release() {
  if (inhibit_fd_ >= 0) {
    ::close(inhibit_fd_);
    inhibit_fd_ = -1;
  }
  if (screensaver_bus_) {
    GError* raw_error = nullptr;
    glib::Variant reply(g_dbus_connection_call_sync(
        screensaver_bus_.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", screensaver_cookie_),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(options_.call_timeout.count()),
        nullptr, &raw_error));
    glib::Error error(raw_error);
    // A failed UnInhibit is only logged; the connection and cookie are dropped either way.
    if (!reply)
      log_debug(kKeepAwakeLog, "screensaver uninhibit failed: {}", glib::message(error.get()));
    screensaver_bus_.reset();
    screensaver_cookie_ = 0;
  }
}

}  // namespace tessavon
