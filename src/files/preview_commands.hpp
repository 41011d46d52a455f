// The bodies of the two picture commands: the tile thumbnail (480 px, kept
// in the thumbnail cache) and the viewer's preview (1600 px or the whole
// image, kept nowhere). Both answer a data URL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/concurrency_limit.hpp"
#include "base/error.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

inline constexpr std::uint32_t kThumbnailPixels = 480;
inline constexpr std::uint32_t kPreviewPixels = 1600;

// "data:{mime};base64,{standard padded Base64 of the bytes}".
std::string to_data_url(std::string_view mime_type, std::string_view bytes);

// A valid cache entry for `version` (thumbnail_version of the file's
// modifiedTime and md5Checksum) answers without a request (link, type and
// size play no part then); otherwise the picture is fetched, written to the
// cache and answered. An empty version neither reads nor writes the cache.
Result<std::string> get_drive_thumbnail(const DriveClient& client,
                                        const std::filesystem::path& thumbs_dir,
                                        std::string_view file_id,
                                        const std::optional<std::string>& thumbnail_link,
                                        std::string_view mime_type, std::uint64_t size,
                                        std::string_view version);

// Previews fetched at once, whatever the page sends: each may hold a whole
// image of up to 15 MiB twice over (the bytes and their Base64).
inline constexpr std::size_t kMaxImagePreviewFetches = 4;

// Waits for a place in `fetches` (a limit of kMaxImagePreviewFetches shared
// by every call) and holds it while the picture is fetched and encoded.
Result<std::string> get_drive_image_preview(const DriveClient& client, ConcurrencyLimit& fetches,
                                            std::string_view file_id,
                                            const std::optional<std::string>& thumbnail_link,
                                            std::string_view mime_type, std::uint64_t size);

}  // namespace tessavon
