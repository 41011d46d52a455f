// A window that attaches to an engine running in another process keeps its
// own dispatcher, with the same names and lanes, but every command of it is
// answered by that engine over its socket: the page, the tray and the
// window's facilities call it exactly as when the window hosts the engine.
#pragma once

#include <memory>

#include "commands/dispatcher.hpp"
#include "lib/engine_client/attached_engine.hpp"

namespace tessavon {

// Replaces every command registered in `dispatcher` by a call of the same
// name to `engine`, each keeping what it declares (lane, scope, arguments),
// and adds the engine's own engine_info on the local lane. A payload of
// bytes cannot cross the socket and is refused. While the engine is away,
// each answers that it is restarting.
void forward_commands(Dispatcher& dispatcher, std::shared_ptr<AttachedEngine> engine);

}  // namespace tessavon
