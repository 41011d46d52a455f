// The web interface compiled into the program, generated at build time from
// the built interface (or ui/placeholder when there is none).
#pragma once

#include "lib/app/assets.hpp"

namespace tessavon {

const AssetTable& embedded_assets();

}  // namespace tessavon
