/*
 * Tests the D-Bus keep-awake against fake services on a private bus. FakeLogin1 answers Inhibit
 * with the write end of a pipe and keeps the read end, so a hang-up on that read end shows that
 * every copy of the inhibitor was closed. fake_screensaver answers Inhibit with the cookie 42 and
 * sends an empty reply to UnInhibit. The tests check that logind is used when it answers and the
 * screen saver otherwise, that only a change of state sends a request, and that buses without the
 * services, or that are missing or silent, leave the holder at None without failing.
 */
#include "platform/dbus_keep_awake.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include "dbus_fixture.hpp"

namespace tessavon {
namespace {

using testing::FakeDbusService;
using testing::PrivateBus;

// Inhibit takes four strings and returns one file descriptor handle, of type h.
constexpr const char* kLogin1Xml = R"(<node><interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="h" direction="out"/></method>
</interface></node>)";

// Inhibit takes two strings and returns a uint cookie, which UnInhibit takes back.
constexpr const char* kScreenSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface></node>)";

// logind hands out the write end of a pipe and drops the inhibitor when
// every copy of it is closed; the fake keeps the read end to see that.
class FakeLogin1 {
 public:
  explicit FakeLogin1(const std::string& address)
      : service_(address, "org.freedesktop.login1", "/org/freedesktop/login1", kLogin1Xml,
                 [this](const std::string&, GVariant*, GDBusMethodInvocation* invocation) {
                   int fds[2];
                   // If the pipe cannot be made, a D-Bus error is returned so the caller gets a
                   // failed call rather than no reply.
                   if (::pipe2(fds, O_CLOEXEC) != 0) {
                     g_dbus_method_invocation_return_dbus_error(invocation, "x.Error", "pipe");
                     return;
                   }
                   // The read end is kept so that released() can poll it.
                   read_end_ = fds[0];
                   GUnixFDList* list = g_unix_fd_list_new();
                   g_unix_fd_list_append(list, fds[1], nullptr);  // takes a duplicate
                   ::close(fds[1]);
                   // The 0 in "(h)" is an index into the attached fd list, not a descriptor
                   // number.
                   g_dbus_method_invocation_return_value_with_unix_fd_list(
                       invocation, g_variant_new("(h)", 0), list);
                   // The reply holds its own reference to the list, so this one is dropped.
                   g_object_unref(list);
                 }) {}
  ~FakeLogin1() {
    if (read_end_ >= 0) ::close(read_end_);
  }

  FakeDbusService& service() { return service_; }
  // Whether every holder of the inhibitor closed it (waits up to `ms`).
  bool released(int ms) const {
    // A pipe's read end reports POLLHUP only once no write end is left open anywhere. With ms at 0
    // the poll checks without waiting.
    pollfd p{read_end_, POLLIN, 0};
    // A read_end_ of -1 means Inhibit never ran, so there is nothing to release and the answer is
    // false.
    return read_end_ >= 0 && ::poll(&p, 1, ms) == 1 && (p.revents & POLLHUP);
  }

 private:
  // Declared before service_, so it is already -1 when service_ is built with the handler that
  // sets it.
  int read_end_ = -1;
  FakeDbusService service_;
};

FakeDbusService fake_screensaver(const std::string& address) {
  return FakeDbusService(address, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         kScreenSaverXml,
                         [](const std::string& method, GVariant*, GDBusMethodInvocation* inv) {
                           // Inhibit gets the cookie 42. Any other method, here only UnInhibit,
                           // gets an empty reply.
                           g_dbus_method_invocation_return_value(
                               inv, method == "Inhibit" ? g_variant_new("(u)", 42u) : nullptr);
                         });
}

TEST(KeepAwakeTest, RecordingFakeRecordsChangesOnly) {
  RecordingKeepAwake k;
  // The first false matches the starting state and the repeated values change nothing, leaving
  // true, false, true.
  for (bool b : {false, true, true, false, false, true}) k.set_active(b);
  EXPECT_EQ(k.changes(), (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(k.active());
}

TEST(KeepAwakeTest, Login1InhibitorHeldWhileActive) {
  PrivateBus bus;
  FakeLogin1 login1(bus.address());
  auto screensaver = fake_screensaver(bus.address());
  ASSERT_TRUE(login1.service().ok() && screensaver.ok());

  DbusKeepAwake keep({.system_bus_address = bus.address(), .session_bus_address = bus.address()});
  keep.set_active(true);
  keep.set_active(true);  // no change: no second request
  EXPECT_EQ(keep.holder(), DbusKeepAwake::Holder::Login1);
  ASSERT_EQ(login1.service().methods(), std::vector<std::string>{"Inhibit"});
  // No who or why is given here, so these are the defaults that DbusKeepAwake sends.
  EXPECT_EQ(login1.service().arguments(0), "('idle', 'Tessavon', 'Đang truyền tệp', 'block')");
  // While logind answers, the screen saver is never asked.
  EXPECT_TRUE(screensaver.methods().empty());
  // Checked at once, with no wait: the inhibitor is still held.
  EXPECT_FALSE(login1.released(0));

  keep.set_active(false);
  // Waits up to 10 s, since the release shows only once the client has closed its copy of the
  // descriptor.
  EXPECT_TRUE(login1.released(10000));
  EXPECT_EQ(keep.holder(), DbusKeepAwake::Holder::None);
  EXPECT_FALSE(keep.active());
}

TEST(KeepAwakeTest, ScreenSaverWhenLogindIsAbsent) {
  PrivateBus bus;
  auto screensaver = fake_screensaver(bus.address());
  ASSERT_TRUE(screensaver.ok());

  // No FakeLogin1 is on the bus, so the system-bus request finds no logind and the session's
  // screen saver is used.
  DbusKeepAwake keep({.system_bus_address = bus.address(),
                      .session_bus_address = bus.address(),
                      .who = "Tessavon",
                      .why = "transfers"});
  keep.set_active(true);
  EXPECT_EQ(keep.holder(), DbusKeepAwake::Holder::ScreenSaver);
  keep.set_active(false);
  // The second false is no change, so only one UnInhibit is sent.
  keep.set_active(false);
  EXPECT_EQ(screensaver.methods(), (std::vector<std::string>{"Inhibit", "UnInhibit"}));
  EXPECT_EQ(screensaver.arguments(0), "('Tessavon', 'transfers')");
  // The cookie 42 that Inhibit returned is handed back.
  EXPECT_EQ(screensaver.arguments(1), "(42,)");
}

TEST(KeepAwakeTest, NothingAnswersNothingFails) {
  PrivateBus empty_bus;
  ::tessavon::testing::TempDir dir;
  ::tessavon::testing::SilentSocket silent(dir / "silent");
  struct Case {
    std::string system;
    std::string session;
  };
  // First buses without the services, then a socket path in dir that does not exist (so nothing
  // can connect), then a socket that never answers.
  const Case cases[] = {
      {empty_bus.address(), empty_bus.address()},  // buses without the services
      {"unix:path=" + (dir / "none").string(), "unix:path=" + (dir / "none").string()},
      {silent.address(), silent.address()},  // buses that never answer
  };
  for (const auto& c : cases) {
    DbusKeepAwake keep({.system_bus_address = c.system,
                        .session_bus_address = c.session,
                        .call_timeout = std::chrono::milliseconds(300)});
    keep.set_active(true);
    // active() follows the requested state even when no service took the inhibitor.
    EXPECT_TRUE(keep.active());
    EXPECT_EQ(keep.holder(), DbusKeepAwake::Holder::None);
    keep.set_active(false);
    EXPECT_FALSE(keep.active());
  }
}

}  // namespace
}  // namespace tessavon
