// The bodies of the two picture commands: the tile thumbnail (480 px, kept
// in the thumbnail cache) and the viewer's preview (1600 px or the whole
// image, kept nowhere). Both answer a data URL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/concurrency_limit.hpp"
#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "picture/data_url.hpp"

namespace tessavon {

inline constexpr std::uint32_t kThumbnailPixels = 480;
inline constexpr std::uint32_t kPreviewPixels = 1600;

// The page's link, type and size are taken and never used: what a picture
// is made from comes from Drive's own metadata of the file, read by id.
//
// A valid cache entry for `version` (thumbnail_version of the modifiedTime
// and md5Checksum the page knows) answers without a request. Otherwise the
// file is read by id: a tile of Drive's version answers, else the picture
// is fetched from Drive's link or media, written to the cache under Drive's
// version and answered. A version of neither value is never cached.
Result<std::string> get_drive_thumbnail(const DriveClient& client,
                                        const std::filesystem::path& thumbs_dir,
                                        std::string_view file_id,
                                        const std::optional<std::string>& thumbnail_link,
                                        std::string_view mime_type, std::uint64_t size,
                                        std::string_view version);

// Previews at once, whatever the page sends: each holds a picture of up
// to 15 MiB and then its answer until the answer is written.
inline constexpr std::size_t kMaxImagePreviewFetches = 4;

// Waits for a place in `fetches` (a limit of kMaxImagePreviewFetches shared
// by every call); the file is read by id and its picture fetched as Drive's
// metadata says (the page's link, type and size are not used), scaled down
// when its long side is over kPreviewLongSide (scale_down_picture), and
// answered with the place, which goes back once the answer is written.
Result<HeldPicture> get_drive_image_preview(const DriveClient& client,
                                            const std::shared_ptr<ConcurrencyLimit>& fetches,
                                            std::string_view file_id,
                                            const std::optional<std::string>& thumbnail_link,
                                            std::string_view mime_type, std::uint64_t size);

}  // namespace tessavon
