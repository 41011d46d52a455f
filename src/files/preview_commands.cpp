#include "files/preview_commands.hpp"

#include <fmt/format.h>

#include "base/base64.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/preview_image.hpp"
#include "files/thumbnail_cache.hpp"

namespace tessavon {

namespace {

std::optional<std::string_view> link_of(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  return std::string_view(*link);
}

}  // namespace

std::string to_data_url(std::string_view mime_type, std::string_view bytes) {
  return fmt::format("data:{};base64,{}", mime_type, base64_encode(bytes));
}

Result<std::string> get_drive_thumbnail(const DriveClient& client,
                                        const std::filesystem::path& thumbs_dir,
                                        std::string_view file_id,
                                        const std::optional<std::string>& thumbnail_link,
                                        std::string_view mime_type, std::uint64_t size,
                                        std::string_view version) {
  const std::string id = TV_TRY(validate_file_id(file_id));
  if (auto cached = read_cached_thumbnail(thumbs_dir, id, version))
    return to_data_url(cached->mime_type, cached->bytes);
  PreviewImage image = TV_TRY(fetch_preview_image(client, id, link_of(thumbnail_link), mime_type,
                                                  size, kThumbnailPixels, /*prefer_media=*/false));
  write_cached_thumbnail(thumbs_dir, id, version, image.bytes, image.mime_type);
  return to_data_url(image.mime_type, image.bytes);
}

Result<std::string> get_drive_image_preview(const DriveClient& client, ConcurrencyLimit& fetches,
                                            std::string_view file_id,
                                            const std::optional<std::string>& thumbnail_link,
                                            std::string_view mime_type, std::uint64_t size) {
  const std::string id = TV_TRY(validate_file_id(file_id));
  const ConcurrencyLimit::Hold place(fetches);
  PreviewImage image = TV_TRY(fetch_preview_image(client, id, link_of(thumbnail_link), mime_type,
                                                  size, kPreviewPixels, /*prefer_media=*/true));
  return to_data_url(image.mime_type, image.bytes);
}

}  // namespace tessavon
