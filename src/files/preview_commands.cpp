#include "files/preview_commands.hpp"

#include "drive_api/drive_ids.hpp"
#include "drive_api/metadata.hpp"
#include "drive_api/preview_image.hpp"
#include "files/thumbnail_cache.hpp"
#include "picture/scale_picture.hpp"

namespace tessavon {

namespace {

std::optional<std::string_view> link_of(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  return std::string_view(*link);
}

// The picture of a file as Drive describes it, read by id. The caller's
// type, size and link never decide anything: over the HTTP listener they
// come from whoever holds a token, and a text file called "image/png"
// would otherwise be read back whole, as would a link of the caller's choice.
Result<PreviewImage> fetch_drive_picture(const DriveClient& client, const std::string& id,
                                         const DriveFile& file, std::uint32_t pixels,
                                         bool prefer_media) {
  return fetch_preview_image(client, id, link_of(file.thumbnailLink), file.mimeType, file.size,
                             pixels, prefer_media);
}

std::string drive_version(const DriveFile& file) {
  return thumbnail_version(file.modifiedTime.value_or(""), file.md5Checksum.value_or(""));
}

}  // namespace

Result<std::string> get_drive_thumbnail(const DriveClient& client,
                                        const std::filesystem::path& thumbs_dir,
                                        std::string_view file_id,
                                        const std::optional<std::string>& /*thumbnail_link*/,
                                        std::string_view /*mime_type*/, std::uint64_t /*size*/,
                                        std::string_view version) {
  // The id names the cached tile's file.
  TV_CHECK(validate_drive_id(file_id));
  const std::string id(file_id);
  if (auto cached = read_cached_thumbnail(thumbs_dir, id, version))
    return to_data_url(cached->mime_type, cached->bytes);
  const DriveFile file = TV_TRY(get_drive_file(client, id, std::nullopt));
  // The page's version may be stale or missing; the tile of Drive's own
  // version is as good and spares the picture's fetch.
  const std::string current = drive_version(file);
  if (current != version) {
    if (auto cached = read_cached_thumbnail(thumbs_dir, id, current))
      return to_data_url(cached->mime_type, cached->bytes);
  }
  PreviewImage image =
      TV_TRY(fetch_drive_picture(client, id, file, kThumbnailPixels, /*prefer_media=*/false));
  write_cached_thumbnail(thumbs_dir, id, current, image.bytes, image.mime_type);
  return to_data_url(image.mime_type, image.bytes);
}

Result<HeldPicture> get_drive_image_preview(const DriveClient& client,
                                            const std::shared_ptr<ConcurrencyLimit>& fetches,
                                            std::string_view file_id,
                                            const std::optional<std::string>& /*thumbnail_link*/,
                                            std::string_view /*mime_type*/,
                                            std::uint64_t /*size*/) {
  const std::string id(file_id);
  std::shared_ptr<void> place = ConcurrencyLimit::shared_hold(fetches);
  const DriveFile file = TV_TRY(get_drive_file(client, id, std::nullopt));
  PreviewImage image =
      TV_TRY(fetch_drive_picture(client, id, file, kPreviewPixels, /*prefer_media=*/true));
  if (auto scaled = scale_down_picture(image.bytes)) {
    image.bytes = std::move(scaled->bytes);
    image.mime_type = std::move(scaled->mime_type);
  }
  std::string json = data_url_json(image.mime_type, image.bytes);
  return HeldPicture{std::move(json), std::move(place)};
}

}  // namespace tessavon
