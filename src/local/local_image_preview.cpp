#include <array>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "local/local_commands.hpp"
#include "picture/data_url.hpp"
#include "picture/scale_picture.hpp"
#include "platform/file_stat.hpp"
#include "platform/local_names.hpp"

namespace tessavon {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kImageTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
}};

// The extension of the last component (trailing "/" ignored): none for "..",
// for a name without "." and for one whose only "." leads it (".png").
std::optional<std::string> extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "..") return std::nullopt;
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return ascii_lowercase(last.substr(dot + 1));
}

std::optional<std::string_view> image_mime(std::string_view path) {
  const auto ext = extension_of(path);
  if (!ext) return std::nullopt;
  for (const auto& [e, mime] : kImageTypes)
    if (e == *ext) return mime;
  return std::nullopt;
}

// Reads at most `limit` + 1 bytes: one more than allowed is enough to know
// the file grew past the limit after it was measured.
Result<std::string> read_bounded(const std::string& path, std::uint64_t size_hint,
                                 std::uint64_t limit) {
  // O_NONBLOCK: a pipe put in the file's place since it was measured must
  // not hang the open; it is then refused as not a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
  if (!S_ISREG(st.st_mode))
    return fail(AppError::invalid_input("Đường dẫn không phải tệp hợp lệ."));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size_hint));
  char buf[65536];
  while (bytes.size() <= limit) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

Result<HeldPicture> get_local_image_preview(const std::string& path_arg,
                                            const std::shared_ptr<ConcurrencyLimit>& previews) {
  const std::string path(utf8::trim_white_space(path_arg));
  const auto mime = image_mime(path);
  if (!mime) return fail(AppError::invalid_input("Định dạng tệp không hỗ trợ xem trước ảnh."));
  TV_CHECK(refuse_non_utf8_stand_in(path));
  const FileStat st = TV_TRY(stat_path(path, LinkMode::Follow));
  // Only a regular file: a pipe or a device would never end its read.
  if (!st.is_regular) return fail(AppError::invalid_input("Đường dẫn không phải tệp hợp lệ."));
  if (st.size > kLocalPreviewLimit)
    return fail(AppError::invalid_input("Ảnh vượt quá giới hạn xem trước trực tiếp (15 MB)."));
  std::shared_ptr<void> place = ConcurrencyLimit::shared_hold(previews);
  std::string bytes = TV_TRY(read_bounded(path, st.size, kLocalPreviewLimit));
  if (bytes.size() > kLocalPreviewLimit)
    return fail(AppError::invalid_input("Ảnh vượt quá giới hạn xem trước trực tiếp (15 MB)."));
  std::string_view type = *mime;
  auto scaled = scale_down_picture(bytes);
  if (scaled) {
    std::string().swap(bytes);
    type = scaled->mime_type;
  }
  std::string json = data_url_json(type, scaled ? scaled->bytes : bytes);
  return HeldPicture{std::move(json), std::move(place)};
}

}  // namespace tessavon
