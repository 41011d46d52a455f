// A download's new place in its row.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "store/db.hpp"

namespace tessavon {

// The task moved to another name (its final rename found its name in use,
// or it was resumed after another task took it). upsert_transfer keeps a
// row's file_name and local_path, so this is the one way they change.
Status set_transfer_target(const Db& db, std::string_view id, std::string_view file_name,
                           std::string_view local_path);

}  // namespace tessavon
