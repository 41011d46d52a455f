// The data folder holds the account tokens (the fallback file among them),
// the database and daemon.conf, which says where the daemon sends its
// tokens. Uploading it, zipping it or pairing it with a Drive folder would
// put them on Drive; a download, a new folder or an archive written into it
// could plant a daemon.conf. So no command takes it, or anything inside it,
// as a source or a target: each path argument declares which it is
// (args::local_path and its kin), and this one check, run by the table for
// every call whatever door it came through, refuses both.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "commands/dispatcher.hpp"

namespace tessavon {

inline constexpr std::string_view kDataFolderSourceText =
    "Thư mục dữ liệu của Tessavon không thể đồng bộ hay tải lên.";
inline constexpr std::string_view kDataFolderShownText =
    "Thư mục dữ liệu của Tessavon không mở được ở đây.";
inline constexpr std::string_view kDataFolderTargetText =
    "Không ghi được vào thư mục dữ liệu của Tessavon; hãy chọn một thư mục khác.";

// Refuses, as an input error with the text of `use`, any of `paths` that is
// the data folder or lies inside it once links and ".." are resolved, and
// for a Source also a folder that holds it (whose walk would enter it). An
// empty `data_dir` (no data folder known) refuses nothing; a path that
// cannot be resolved is left to the command, which reports why it cannot
// use it.
Status refuse_data_folder(const std::filesystem::path& data_dir, std::span<const std::string> paths,
                          PathUse use);

// The same for the sources of a command (a pair's stored folder).
inline Status refuse_data_folder_sources(const std::filesystem::path& data_dir,
                                         std::span<const std::string> paths) {
  return refuse_data_folder(data_dir, paths, PathUse::Source);
}

// Walks the local paths `command` declares in the call's `args` (a value
// that is not a text is left to the decoder, which refuses it).
Status refuse_data_folder_arguments(const std::filesystem::path& data_dir,
                                    const CommandInfo& command, const nlohmann::json& args);

}  // namespace tessavon
