/*
 * Hands web addresses and local paths to the desktop. open_url accepts only an http or https URL
 * with a host, then launch tries GIO's default handler and, after it, the configured launcher
 * program, collecting each failure's text as a cause. reveal first asks a file manager on the
 * session bus to show the item, and if that fails it opens the folder that holds the item through
 * the same launch path. Launchers still running when their watch ends go into a mutex-guarded pid
 * list, which is reaped without blocking at later launches and at destruction. RecordingOpener
 * records each request under its own mutex and fails every call while a failure text is set.
 */
#include "platform/opener.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/dbus_connect.hpp"
#include "platform/gio_types.hpp"
#include "platform/glib_handles.hpp"

namespace tessavon {

namespace {

// Deleter that releases a parsed GUri with g_uri_unref, so the early returns below leave nothing
// behind.
struct UriUnref {
  void operator()(GUri* u) const { g_uri_unref(u); }
};

}  // namespace

bool is_openable_web_url(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  // g_uri_parse needs a NUL-terminated string, and a string_view need not end in one.
  const std::string text(url);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  return scheme &&
         (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
         host && *host;
}

DesktopOpener::DesktopOpener(DesktopOpenerOptions options) : options_(std::move(options)) {
  register_gio_types();
}

// Only launchers that have already exited are reaped; the pid of one still running is dropped
// along with the object.
DesktopOpener::~DesktopOpener() {
  reap_finished();
}

void DesktopOpener::reap_finished() {
  std::lock_guard lock(running_mutex_);
  // With WNOHANG, waitpid returns 0 while the child runs, its pid once reaped and -1 on error, so
  // only pids still running stay listed.
  std::erase_if(running_, [](int pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

Status DesktopOpener::open_url(std::string_view url) {
  if (!is_openable_web_url(url))
    // The address is not repeated: a sign-in address carries its state value.
    return fail(AppError::invalid_input("Chỉ mở được địa chỉ http hoặc https."));
  return launch(std::string(url), options_.launcher_watch);
}

// Handlers are tried in order, and the first success returns at once: GIO's default application if
// enabled, then the launcher if one is set. Each failure appends one cause, so when both are
// enabled and both fail, the error carries two causes in that order. When neither is configured,
// the single cause says so.
Status DesktopOpener::launch(const std::string& uri, std::chrono::milliseconds watch) {
  std::vector<std::string> causes;
  if (options_.use_default_handler) {
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
    glib::Error error(raw);
    causes.push_back(glib::message(error.get()));
  }
  if (!options_.launcher.empty()) {
    auto launched = run_launcher(uri, watch);
    if (launched) return {};
    // The launcher error's cause is preferred; its message is used when it has none.
    causes.push_back(launched.error().cause().value_or(launched.error().message()));
  }
  if (causes.empty()) causes.emplace_back("no handler is configured");
  return fail(AppError::io(LibraryError{"no application could open the address", causes}));
}

Status DesktopOpener::run_launcher(const std::string& uri, std::chrono::milliseconds watch) {
  // Reaping first keeps running_ from filling with pids of launchers that have since exited.
  reap_finished();
  // An argument vector, never a shell line: the URI is one argument whatever
  // characters it holds. GLib closes our other descriptors in the child.
  const std::string program = options_.launcher;
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(uri.c_str()), nullptr};
  GError* raw = nullptr;
  GPid pid = 0;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for this code to collect, so the pid stays valid
  // for pidfd_open and waitpid below and must be reaped here or later in reap_finished. The
  // launcher's output is discarded.
  if (!g_spawn_async(
          nullptr, argv, nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &pid, &raw)) {
    glib::Error error(raw);
    return fail(AppError::io(LibraryError{glib::message(error.get()), {}}));
  }
  // The launcher's exit is awaited on a descriptor of the process, bounded
  // by the watch: nothing polls, and a launcher that stays is not waited for.
  // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without
  // C linkage.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // If pidfd_open fails, the exit is not watched: the launcher counts as started and its pid is
  // kept for later reaping.
  if (pidfd >= 0) {
    pollfd exit_watch{.fd = pidfd, .events = POLLIN, .revents = 0};
    int ready = 0;
    do {
      // poll returns 1 once the process has exited and 0 when the watch elapses. It is restarted
      // after a signal, each time with the full watch.
      ready = poll(&exit_watch, 1, static_cast<int>(watch.count()));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    // A timeout (0), or an error other than EINTR (negative), falls through and keeps the pid.
    if (ready > 0) {
      int status = 0;
      // An exit status of 0 succeeds. A launcher that exits 3 fails with "xdg-open exited with
      // status 3", and one killed by signal 9 fails with "ended by signal 9". If waitpid does not
      // return this pid, the call still succeeds.
      if (waitpid(pid, &status, 0) == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        return fail(AppError::io(
            LibraryError{WIFEXITED(status)
                             ? fmt::format("{} exited with status {}", program, WEXITSTATUS(status))
                             : fmt::format("{} ended by signal {}", program, WTERMSIG(status)),
                         {}}));
      }
      return {};
    }
  }
  // Still running after the watch, the launcher is taken to have started the application; its pid
  // is remembered so reap_finished can collect its exit.
  std::lock_guard lock(running_mutex_);
  running_.push_back(pid);
  return {};
}

bool DesktopOpener::folder_application_known() const {
  // A set callback decides instead of GIO.
  if (options_.folder_application_known) return options_.folder_application_known();
  // Only whether a default exists matters, so the returned GAppInfo is released at once.
  GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
  if (!app) return false;
  g_object_unref(app);
  return true;
}

namespace {

// Whether a bus name answers now or can be started: a call to a name that is
// neither waits out its whole timeout on some buses.
bool name_reachable(GDBusConnection* bus, const char* name, std::chrono::milliseconds timeout) {
  // Each call goes to the bus daemon itself with the same timeout. A failed call yields an empty
  // Variant, and its error is not kept.
  const auto call = [&](const char* method, GVariant* args) {
    return glib::Variant(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, nullptr));
  };
  // A name with an owner answers now. Otherwise the activatable names are searched, because the
  // bus could start such a service on demand.
  if (glib::Variant owned = call("NameHasOwner", g_variant_new("(s)", name))) {
    gboolean has = FALSE;
    g_variant_get(owned.get(), "(b)", &has);
    if (has) return true;
  }
  glib::Variant names = call("ListActivatableNames", nullptr);
  if (!names) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(names.get(), "(as)", &iter);
  bool found = false;
  const gchar* each = nullptr;
  while (!found && g_variant_iter_next(iter, "&s", &each)) found = g_strcmp0(each, name) == 0;
  g_variant_iter_free(iter);
  return found;
}

}  // namespace

// The reachability check comes first, so a missing service fails at once instead of waiting out
// the ShowItems timeout. ShowItems gets the one URI and an empty startup id.
Status DesktopOpener::show_in_file_manager(const std::string& file_uri) {
  auto bus = connect_bus(G_BUS_TYPE_SESSION, options_.session_bus_address, options_.call_timeout);
  if (!bus) return fail(bus.error());
  if (!name_reachable(bus->get(), "org.freedesktop.FileManager1", options_.call_timeout))
    return fail(AppError::io(LibraryError{"no file manager service on the session bus", {}}));
  const gchar* uris[] = {file_uri.c_str(), nullptr};
  GError* raw = nullptr;
  glib::Variant reply(g_dbus_connection_call_sync(
      bus->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options_.call_timeout.count()), nullptr, &raw));
  glib::Error error(raw);
  if (!reply)
    return fail(AppError::io(
        LibraryError{"the file manager did not answer", {glib::message(error.get())}}));
  return {};
}

// The path is made absolute against the current directory. symlink_status tests the link itself,
// so a dangling symlink still counts as existing, while a missing path fails with ENOENT.
Status DesktopOpener::reveal(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return fail(AppError::io_errno(ec.value()));
  if (!std::filesystem::exists(std::filesystem::symlink_status(absolute, ec)))
    return fail(AppError::io_errno(ec ? ec.value() : ENOENT));

  GError* raw = nullptr;
  // g_filename_to_uri accepts only absolute paths, which the step above guarantees.
  glib::String file_uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw));
  glib::Error error(raw);
  if (!file_uri)
    return fail(AppError::io(
        LibraryError{"path cannot be written as a URI", {glib::message(error.get())}}));
  // Any failure of the bus route, a failed connection included, falls back to opening the folder,
  // and its error is not reported.
  if (show_in_file_manager(file_uri.get())) return {};

  // No file manager service: open the folder that holds the item instead.
  const std::filesystem::path folder =
      absolute.has_relative_path() ? absolute.parent_path() : absolute;
  // The check runs only when the GIO route is on; with it off, the launcher is tried regardless.
  if (options_.use_default_handler && !folder_application_known())
    return fail(AppError::io(LibraryError{
        std::string(kNoFileManagerText),
        {fmt::format("no application opens folders (inode/directory); the folder is {}",
                     folder.string())}}));
  glib::String folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (!folder_uri) return fail(AppError::io(LibraryError{"path cannot be written as a URI", {}}));
  // The longer reveal watch lets a launcher that gives up after trying its handlers still be
  // reported as failed.
  auto launched = launch(folder_uri.get(), options_.reveal_launcher_watch);
  if (launched) return {};
  // Whatever each handler said, what the person learns is that nothing here
  // opens folders.
  const LibraryError* why = launched.error().library_error();
  return fail(AppError::io(LibraryError{std::string(kNoFileManagerText),
                                        why ? why->causes : std::vector<std::string>{}}));
}

// The URL is recorded even when the call then fails, and it is not checked the way DesktopOpener
// checks it.
Status RecordingOpener::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  urls_.emplace_back(url);
  if (!failure_.empty()) return fail(AppError::io(LibraryError{failure_, {}}));
  return {};
}

// Paths are recorded as given: not made absolute, and not checked for existence.
Status RecordingOpener::reveal(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  revealed_.push_back(path);
  if (!failure_.empty()) return fail(AppError::io(LibraryError{failure_, {}}));
  return {};
}

void RecordingOpener::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

// Returns a copy taken under the lock, so tests can read while other threads still record.
std::vector<std::string> RecordingOpener::urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::vector<std::filesystem::path> RecordingOpener::revealed() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

}  // namespace tessavon
