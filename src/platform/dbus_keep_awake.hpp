// Keep-awake through the desktop's D-Bus services (logind, else the session's
// screen saver).
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "platform/glib_handles.hpp"
#include "platform/keep_awake.hpp"

namespace tessavon {

struct DbusKeepAwakeOptions {
  // Empty: the environment's buses. Tests point these at private buses.
  std::string system_bus_address;
  std::string session_bus_address;
  std::chrono::milliseconds call_timeout{2000};
  std::string who = "Tessavon";
  std::string why = "Đang truyền tệp";
};

// Asks logind for a "idle" block inhibitor on the system bus and holds
// its file descriptor while active; without logind, asks the session's
// org.freedesktop.ScreenSaver to inhibit and releases its cookie afterwards.
class DbusKeepAwake final : public KeepAwake {
 public:
  explicit DbusKeepAwake(DbusKeepAwakeOptions options = {});
  ~DbusKeepAwake() override;
  DbusKeepAwake(const DbusKeepAwake&) = delete;
  DbusKeepAwake& operator=(const DbusKeepAwake&) = delete;

  void set_active(bool active) override;
  bool active() const override;

  // Which service holds the current request (for logs and tests).
  enum class Holder { None, Login1, ScreenSaver };
  Holder holder() const;

 private:
  bool inhibit_with_login1();
  bool inhibit_with_screensaver();
  void release();

  const DbusKeepAwakeOptions options_;
  mutable std::mutex mutex_;
  bool active_ = false;
  int inhibit_fd_ = -1;  // logind releases the inhibitor when this closes
  // ScreenSaver inhibitors belong to the connection that made them, so it
  // stays open until UnInhibit.
  glib::Object<GDBusConnection> screensaver_bus_;
  guint32 screensaver_cookie_ = 0;
};

}  // namespace tessavon
