// The web interface compiled into the program (generated at build time from
// ui/dist, or ui/placeholder until the interface is built).
#pragma once

#include "lib/assets.hpp"

namespace tessavon {

const AssetTable& embedded_assets();

}  // namespace tessavon
