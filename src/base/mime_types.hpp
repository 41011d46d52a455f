// The MIME type an upload is sent with, guessed from its file name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The type listed for an extension (without its dot), compared without
// regard to ASCII case; nullopt when the table has no row for it.
std::optional<std::string_view> mime_type_for_extension(std::string_view extension);

// The extension of the path's last component: the text after its last dot.
// None for "..", a name without a dot, a name whose only dot is its first
// character (".profile"), an empty extension ("notes.") or one that is not
// valid UTF-8.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The type for the path's extension, "application/octet-stream" when there is
// no extension or no row for it.
std::string_view mime_type_for_path(const std::filesystem::path& path);

}  // namespace tessavon
