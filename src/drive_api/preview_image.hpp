// Pictures of Drive files for the interface: a file's thumbnail link sized
// to the wanted pixels, or the file's full media when it is an image small
// enough to send whole, one falling back to the other.
//
// The Drive access token is sent with every attempt of a request, so an image
// is fetched only from a host that may see it: Google's hosts of Drive's
// pictures and export links over https, or the configured Drive API and
// upload bases themselves. A link naming any other host (another
// googleapis.com service included) fails without a request, as an unusable
// link would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "http_client/headers.hpp"

namespace tessavon {

// A file may be fetched as full media when its MIME type begins with
// "image/" (byte for byte) and its size is at most this many bytes.
inline constexpr std::uint64_t kDirectMediaLimit = 15'728'640;
// No picture answer is read beyond this: a larger body fails the fetch.
inline constexpr std::size_t kImageBodyLimit = 32 * 1024 * 1024;
inline constexpr std::string_view kLinkImageMimeType = "image/jpeg";
inline constexpr std::string_view kNoPreviewText =
    "Tệp này không hỗ trợ xem trước ảnh hoặc vượt quá giới hạn 15 MB.";

struct PreviewImage {
  std::string bytes;
  std::string mime_type;
};

bool allows_direct_media(std::string_view mime_type, std::uint64_t size);

// The link with the digits after its last "=s" replaced by `pixels`; the link
// unchanged when it has no "=s" or anything but digits (or nothing) follows.
std::string sized_thumbnail_url(std::string_view link, std::uint32_t pixels);

// Whether a request to `url` may carry the access token: https to
// drive.google.com, docs.google.com (the export links) or a host under
// googleusercontent.com (the thumbnails); or the scheme, host and port of
// `api_base` or `upload_base` (an empty base names nothing). Never another
// host of googleapis.com: its storage host serves anyone's buckets.
bool may_carry_drive_token(std::string_view url, std::string_view api_base,
                           std::string_view upload_base = {});

// The answer's picture type: Content-Type without its parameters when it is
// plain visible ASCII and begins with "image/", else `fallback`.
std::string image_mime_type(const http::Headers& headers, std::string_view fallback);

// One authorised GET through send_with_retry on the pool's first HTTP/2
// client; the body and its picture type (`default_mime_type` when the answer
// names none).
Result<PreviewImage> get_image_bytes(const DriveClient& client, std::string_view url,
                                     std::string_view default_mime_type, std::stop_token stop = {});

// The file's content, {api}/files/{id}?alt=media, typed `mime_type` unless
// the answer names an image type.
Result<PreviewImage> fetch_media_image(const DriveClient& client, std::string_view file_id,
                                       std::string_view mime_type, std::stop_token stop = {});

// The picture of a file: with `prefer_media` the full media first (its
// failure dropped), then the sized link, then the full media again; without,
// the link and then the full media. Full media is tried only for an image
// within kDirectMediaLimit; a link's failure for any other file is the
// answer, and with neither a link nor full media the answer is InvalidInput
// kNoPreviewText.
Result<PreviewImage> fetch_preview_image(const DriveClient& client, std::string_view file_id,
                                         std::optional<std::string_view> thumbnail_link,
                                         std::string_view mime_type, std::uint64_t size,
                                         std::uint32_t pixels, bool prefer_media,
                                         std::stop_token stop = {});

}  // namespace tessavon
