// A private D-Bus message bus per test and small fake services on it, so
// tests of the desktop services neither need nor disturb the real ones (and
// parallel tests never compete for a well-known name).
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/glib_handles.hpp"
#include "support/temp_dir.hpp"

namespace tessavon::testing {

// A dbus-daemon of our own, listening in a temporary folder, with no
// activatable services.
class PrivateBus {
 public:
  // Starts dbus-daemon and reads back its address; on failure the test is marked failed and the
  // address stays empty.
  PrivateBus() {
    const auto config = dir_ / "bus.conf";
    // The daemon makes its socket in the temporary folder, uses EXTERNAL authentication, and its
    // policy lets any client send anywhere and own any name.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir="
                          << dir_.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          << "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    const std::string config_arg = "--config-file=" + config.string();
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_arg.c_str()),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address"),
                     nullptr};
    // Receives the daemon's stdout, where --print-address writes the address followed by a
    // newline.
    gint out_fd = -1;
    GError* error = nullptr;
    // The daemon is found through PATH and its stderr is discarded; DO_NOT_REAP_CHILD leaves the
    // exit status for the destructor's waitpid.
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr, &out_fd, nullptr, &error)) {
      // pid_ stays 0 here, so the destructor neither signals nor waits.
      ADD_FAILURE() << "dbus-daemon: " << glib::message(error);
      g_clear_error(&error);
      return;
    }
    // Read a byte at a time up to the first newline, so nothing after the address line is
    // consumed.
    char c;
    while (::read(out_fd, &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out_fd);
    EXPECT_FALSE(address_.empty()) << "dbus-daemon printed no address";
  }
  // SIGTERM then waitpid, so the daemon is gone and reaped before the temporary folder is removed.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  GPid pid_ = 0;
  std::string address_;
};

// One received method call: its name and arguments.
struct ReceivedCall {
  std::string method;
  // Holds its own reference to the arguments, taken in on_call, so they outlive the call.
  glib::Variant parameters;
};

// Serves one interface under a well-known name on its own thread and main
// context. The handler answers each call through the invocation.
class FakeDbusService {
 public:
  using Handler = std::function<void(const std::string& method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation)>;

  // Returns only after the service thread has signalled that its setup is done, whether or not it
  // succeeded.
  FakeDbusService(const std::string& bus_address, std::string name, std::string object_path,
                  std::string introspection_xml, Handler handler)
      : name_(std::move(name)),
        path_(std::move(object_path)),
        xml_(std::move(introspection_xml)),
        handler_(std::move(handler)) {
    // The service's own thread runs the connection, registration and main loop.
    thread_ = std::thread([this, bus_address] { run(bus_address); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  // Stops the service thread's loop and joins the thread, which unregisters the object and closes
  // the connection.
  ~FakeDbusService() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }

  // True only if the object was registered and the well-known name was obtained as primary owner.
  bool ok() const { return ok_; }
  // Method names of every call received so far, in arrival order, copied under the lock because
  // calls arrive on the service thread.
  std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.method);
    return out;
  }
  // The arguments of the n-th call, printed as GVariant text.
  std::string arguments(std::size_t n) const {
    std::lock_guard lock(mutex_);
    // An index past the received calls gives this marker text instead of failing.
    if (n >= calls_.size()) return "<no call>";
    glib::String text(g_variant_print(calls_[n].parameters.get(), FALSE));
    return text.get();
  }

 private:
  // Everything runs on a context of its own made thread-default, so GDBus dispatches this
  // connection's calls on this thread.
  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // Each setup step runs only if the one before it succeeded; only the first interface of the
    // XML is served.
    GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(xml_.c_str(), &error) : nullptr;
    guint registration = 0;
    if (node) {
      // Only method calls are handled; the vtable has no property getter or setter.
      static const GDBusInterfaceVTable vtable = {&FakeDbusService::on_call, nullptr, nullptr};
      registration = g_dbus_connection_register_object(
          connection, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, &error);
    }
    if (registration) {
      // Flag 4 asks the bus not to queue the request, so a name owned elsewhere fails at once
      // instead of waiting.
      glib::Variant reply(g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
      guint32 result = 0;
      if (reply) g_variant_get(reply.get(), "(u)", &result);
      ok_ = result == 1;  // primary owner
    }
    // Failure is reported only through ok(); the error text is dropped.
    if (error) g_error_free(error);
    // The loop exists before ready_ is set, so the destructor can find it to quit it.
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    // Without the name the loop never runs, and the thread goes straight to cleanup.
    if (ok_) g_main_loop_run(loop_);
    if (registration) g_dbus_connection_unregister_object(connection, registration);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Called on the service thread for each incoming method call; self_ptr is the service given at
  // registration.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self_ptr) {
    auto* self = static_cast<FakeDbusService*>(self_ptr);
    {
      std::lock_guard lock(self->mutex_);
      // GDBus keeps no reference for the caller, so one is taken before the arguments are stored;
      // the call is recorded before the handler runs.
      self->calls_.push_back({method, glib::Variant(g_variant_ref(parameters))});
    }
    // The handler must answer through the invocation, or the caller waits until its own timeout.
    self->handler_(method, parameters, invocation);
  }

  const std::string name_;
  const std::string path_;
  const std::string xml_;
  const Handler handler_;
  mutable std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  bool ok_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<ReceivedCall> calls_;
  std::thread thread_;
};

// A unix socket that takes connections into its backlog and never answers,
// like a bus that hangs.
class SilentSocket {
 public:
  // Binding and listening are enough for the kernel to complete connections into the backlog;
  // nothing ever accepts or replies.
  explicit SilentSocket(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short by snprintf.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0)
      ADD_FAILURE() << "cannot listen on " << path_;
  }
  ~SilentSocket() {
    // Closing the socket leaves its file in place; the temporary folder removes it.
    if (fd_ >= 0) ::close(fd_);
  }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace tessavon::testing
