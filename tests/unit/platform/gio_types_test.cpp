// Our D-Bus calls, made after the objects that make them exist, register no
// GLib type of their own: each type they use was registered up front, so two
// of them starting at once on different threads cannot deadlock in GLib's
// type registration.

#include "platform/gio_types.hpp"

#include <cstdlib>
#include <set>
#include <string>

#include <glib-object.h>
#include <gtest/gtest.h>

#include "dbus_fixture.hpp"
#include "platform/dbus_keep_awake.hpp"
#include "platform/opener.hpp"
#include "platform/secret_service_store.hpp"

namespace tessavon {
namespace {

using testing::PrivateBus;

void collect_names(GType type, std::set<std::string>& names) {
  names.insert(g_type_name(type));
  guint count = 0;
  GType* children = g_type_children(type, &count);
  for (guint i = 0; i < count; ++i) collect_names(children[i], names);
  g_free(children);
}

// The names of every registered type that derives from a fundamental one,
// to say which types a failure registered.
std::set<std::string> type_names() {
  std::set<std::string> names;
  for (GType fundamental : {G_TYPE_OBJECT, G_TYPE_INTERFACE, G_TYPE_BOXED, G_TYPE_ENUM,
                            G_TYPE_FLAGS, G_TYPE_PARAM, G_TYPE_POINTER})
    collect_names(fundamental, names);
  return names;
}

TEST(GioTypesTest, TheKeyringTheKeepAwakeAndTheOpenerRegisterNothingWhenCalled) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus with a secret service (scripts/with-test-session)";
  PrivateBus empty_bus;  // answers, but offers none of the services asked for
  SecretServiceStore keyring;
  DbusKeepAwake keep_awake(
      {.system_bus_address = empty_bus.address(), .session_bus_address = empty_bus.address()});
  DesktopOpener opener(
      {.use_default_handler = false, .launcher = "", .session_bus_address = empty_bus.address()});

  const std::set<std::string> before = type_names();

  EXPECT_TRUE(keyring.write("gio-types", "secret"));
  EXPECT_EQ(keyring.read("gio-types").value(), "secret");
  EXPECT_TRUE(keyring.remove("gio-types"));
  keep_awake.set_active(true);
  EXPECT_EQ(keep_awake.holder(), DbusKeepAwake::Holder::None);
  keep_awake.set_active(false);
  EXPECT_FALSE(opener.reveal("/tmp"));

  // GIO's and libsecret's private types have no getter to call up front.
  // They are harmless: only ordinary code asks for them, never a class
  // initialiser, so no thread waits for them while holding GLib's class lock.
  const std::set<std::string> private_types = {
      "GDBusAuth",
      "GDBusAuthMechanism",
      "GDBusAuthMechanismAnon",
      "GDBusAuthMechanismExternal",
      "GDBusAuthMechanismSha1",
      "GSocketAddressAddressEnumerator",
      "GSocketInputStream",
      "GSocketOutputStream",
      "GFileDescriptorBased",
      "SecretFileBackend",
  };
  std::string registered;
  for (const auto& name : type_names())
    if (!before.contains(name) && !private_types.contains(name)) registered += " " + name;
  EXPECT_EQ(registered, "");
}

}  // namespace
}  // namespace tessavon
