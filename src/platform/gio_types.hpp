// GLib registers a type the first time something asks for it, and two
// threads doing that at once can deadlock: one runs a class initialiser
// under GLib's class lock and waits for a type the other is registering,
// and the other needs that lock to give its type an interface. The keyring,
// the keep-awake request and the opener talk to D-Bus from the engine's and
// the commands' threads, so the objects that make those calls register what
// they need when they are made, on the thread that makes them.
#pragma once

namespace tessavon {

// Registers (once per process) the GIO and libsecret types our D-Bus calls
// use. Cheap after the first call; safe from any thread.
void register_gio_types();

}  // namespace tessavon
