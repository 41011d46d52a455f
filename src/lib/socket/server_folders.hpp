// The browser's folder picker on the server: the page in a browser cannot
// open this machine's file dialog, so it walks the owner's upload roots
// instead. The listing itself is list_local_files'; this only keeps the
// walk inside the roots (where it starts, where "up" stops, which entries
// are offered) with the listener's one path gate.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/socket/local_path_gate.hpp"

namespace tessavon {

// The command whose listing the picker shows (its own method,
// list_server_folder, is declared in commands/engine_methods.hpp).
inline constexpr std::string_view kServerFolderListing = "list_local_files";

struct ServerFolderRefusal {
  std::string text;
};

// The list_local_files call for a picker's `params` ({path?, showHidden?,
// cursor?, limit?}): without a path, the first root; a path outside the
// roots, or no roots at all, is refused with the picker's own text.
std::variant<nlohmann::json, ServerFolderRefusal> server_folder_call(const LocalPathGate& gate,
                                                                     nlohmann::json params);

// list_local_files' answer as the picker shows it: the roots are the upload
// roots, home is the first one, "up" ends at a root, and entries whose
// links lead out of the roots are left out.
std::string server_folder_listing(const LocalPathGate& gate, std::string_view listing_json);

}  // namespace tessavon
