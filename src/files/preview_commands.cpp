#include "files/preview_commands.hpp"

#include "drive_api/drive_ids.hpp"
#include "drive_api/preview_image.hpp"
#include "files/thumbnail_cache.hpp"
#include "picture/scale_picture.hpp"

namespace tessavon {

namespace {

std::optional<std::string_view> link_of(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  return std::string_view(*link);
}

}  // namespace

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

Result<HeldPicture> get_drive_image_preview(const DriveClient& client,
                                            const std::shared_ptr<ConcurrencyLimit>& fetches,
                                            std::string_view file_id,
                                            const std::optional<std::string>& thumbnail_link,
                                            std::string_view mime_type, std::uint64_t size) {
  const std::string id = TV_TRY(validate_file_id(file_id));
  std::shared_ptr<void> place = ConcurrencyLimit::shared_hold(fetches);
  PreviewImage image = TV_TRY(fetch_preview_image(client, id, link_of(thumbnail_link), mime_type,
                                                  size, kPreviewPixels, /*prefer_media=*/true));
  if (auto scaled = scale_down_picture(image.bytes)) {
    image.bytes = std::move(scaled->bytes);
    image.mime_type = std::move(scaled->mime_type);
  }
  std::string json = data_url_json(image.mime_type, image.bytes);
  return HeldPicture{std::move(json), std::move(place)};
}

}  // namespace tessavon
