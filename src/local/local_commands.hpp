// The small local-file commands of the local pane and the transfer list.
// None needs a signed-in account or the application state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/concurrency_limit.hpp"
#include "base/error.hpp"
#include "local/local_entries.hpp"
#include "picture/data_url.hpp"
#include "platform/opener.hpp"

namespace tessavon {

inline constexpr std::uint64_t kLocalPreviewLimit = 15'728'640;

// Makes exactly one new folder `name` (trimmed, checked by
// is_invalid_file_name) inside `parent_path` (trimmed): no missing parents,
// nothing existing reused. Answers the new folder's entry.
Result<LocalFileEntry> create_local_folder(const std::string& parent_path, const std::string& name);

// The image at `path` (trimmed) as "data:{mime};base64,{bytes}". Only the
// known picture extensions, only files up to 15 MiB; a JPEG or PNG whose
// long side is over kPreviewLongSide is scaled down (scale_down_picture).
// Waits for a place in `previews` and answers with it, so it goes back once
// the answer is written.
Result<HeldPicture> get_local_image_preview(const std::string& path,
                                            const std::shared_ptr<ConcurrencyLimit>& previews);

// Has the file manager show the item selected in its folder; the path is
// used as given.
Status reveal_in_folder(Opener& opener, const std::string& path);

}  // namespace tessavon
