// Drive files and folders turned into queued download tasks. All items of one
// call land in one local folder (the caller's, or the settings' download
// folder); a Drive folder becomes a new local folder of the same cleaned name
// (" (n)" when the name is in use), filled with its Drive contents down to 64
// levels, however many items each folder holds. Nothing on disk is ever replaced or joined. Each
// task is stored, joins the task map and is announced the moment it is made; the scheduler is woken
// once after the last item.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "engine/download/downloader.hpp"
#include "engine/engine.hpp"
#include "engine/target_claims.hpp"
#include "store/settings.hpp"
#include "store/transfer_task.hpp"

namespace tessavon {

// One Drive item the user chose to download.
struct DownloadItemInput {
  std::string fileId;
  std::string name;
  std::uint64_t size = 0;  // as Drive gives it; 0 for Google-apps documents
  std::string mimeType;
  bool isFolder = false;
  std::optional<std::string> md5Checksum;
  // A pasted link's resource key (not read from the command's JSON): kept
  // with the task and sent with every request for the file.
  std::optional<std::string> resourceKey;
  // Drive's SHA-256 of the content, when it gave one: the download is then
  // checked with it instead of the MD5 (the same check at twice the speed).
  std::optional<std::string> sha256Checksum;

  bool operator==(const DownloadItemInput&) const = default;
};

const json::Record<DownloadItemInput>& json_record(std::type_identity<DownloadItemInput>);

// The `items` argument: a list of DownloadItemInput records. A size beyond
// the signed 64-bit range (what the database can hold) is refused here, as
// an input error, before anything is queued. The error text is the reader's
// description, as the command layer prints it after "invalid args `items`".
std::expected<std::vector<DownloadItemInput>, std::string> read_download_items(
    const nlohmann::json& value);

// Folders deeper than this below the selected one are created but not listed.
inline constexpr unsigned kMaxFolderDepth = 64;

// Queues every item (folders expanded) into `target_dir`, or the settings'
// download folder when none is given. The target folder is created first,
// even for an empty list. Every Drive folder among the items is listed
// whole, at any size, before the first task is made: when a listing cannot
// be completed the call fails, saying how many items were listed, and
// queues nothing. The scheduler is woken once after the last item, and not
// at all when the call fails; when a later step fails (a local folder that
// cannot be made), the tasks made before it stay queued, stored and
// announced. A name counts as taken when anything on
// disk has it (a file, a folder, a link; for a file also its partial file's
// name), when another unfinished download holds it, or when another entry
// of the same Drive folder took it: the item then gets the first free " (n)"
// name. Folders below the target are created relative to their parent's
// descriptor and never followed when they are links.
Result<std::vector<TransferTask>> enqueue_download_item(
    TransferEngine& engine, const std::vector<DownloadItemInput>& items,
    const std::optional<std::string>& target_dir);

}  // namespace tessavon
