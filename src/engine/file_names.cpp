#include "engine/file_names.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "store/export_formats.hpp"

namespace tessavon {

std::string partial_file_name(std::string_view target_name) {
  return fmt::format(".{}{}", target_name, kPartialFileSuffix);
}

std::string visible_partial_file_name(std::string_view target_name) {
  return fmt::format("{}{}", target_name, kPartialFileSuffix);
}

bool is_partial_file_name(std::string_view name) {
  return name.ends_with(kPartialFileSuffix);
}

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr std::size_t kMaxExtensionBytes = 32;

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_replaced(char32_t c) {
  return is_refused_name_character(c) || is_bidi_control(c);
}

// The path's components without empty ones (a trailing separator) and
// without "." ones, which name no folder of their own.
std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> out;
  for (const auto& c : p) {
    if (c.empty() || c == ".") continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool is_refused_name_character(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // Byte offsets in `out` where each character starts, for the trailing trim.
  std::vector<std::pair<std::size_t, char32_t>> chars;
  for (std::size_t i = 0; i < name.size();) {
    char32_t c;
    if (auto d = utf8::decode_at(name, i)) {
      c = d->code_point;
      i += d->length;
    } else {
      c = kReplacementCharacter;
      ++i;
    }
    if (is_replaced(c)) c = U'_';
    chars.emplace_back(out.size(), c);
    utf8::append(out, c);
  }
  while (!chars.empty() &&
         (chars.back().second == U'.' || utf8::is_white_space(chars.back().second))) {
    out.resize(chars.back().first);
    chars.pop_back();
  }
  if (out.empty()) out = "_";
  if (out.size() > kMaxLocalNameBytes) out = fit_file_name(out);
  return out;
}

namespace {

// The longest prefix of `text` of at most `max_bytes` that ends on a
// character boundary (the text is valid UTF-8 here).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Continuation bytes are 10xxxxxx: back up to the start of a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes)
    return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string fit_name_parts(std::string_view stem, std::string_view tail, std::size_t max_bytes) {
  if (stem.size() + tail.size() <= max_bytes) return std::string(stem) + std::string(tail);
  if (tail.size() >= max_bytes) return std::string(utf8_prefix(tail, max_bytes));
  std::string_view cut = utf8_prefix(stem, max_bytes - tail.size());
  // The cut may expose blanks or dots that a name must not end with before
  // its tail; "_" stands in for a stem that is left empty.
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '.')) cut.remove_suffix(1);
  std::string out = cut.empty() ? std::string("_") : std::string(cut);
  return out + std::string(tail);
}

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  const auto [stem, extension] = split_extension(name);
  return fit_name_parts(stem, extension, max_bytes);
}

Result<std::filesystem::path> safe_join_path(const std::filesystem::path& folder,
                                             std::string_view name) {
  const std::filesystem::path leaf(sanitize_file_name(name));
  const std::filesystem::path joined = folder / leaf;

  // The cleaning already removes separators and dot names; this guards the
  // rule itself: the result must be the folder plus exactly one plain name.
  const auto base = components(folder);
  const auto full = components(joined);
  bool inside = leaf.has_filename() && !leaf.has_parent_path() && !leaf.is_absolute() &&
                full.size() == base.size() + 1 && full.back() != "..";
  for (std::size_t i = 0; inside && i < base.size(); ++i) inside = base[i] == full[i];
  if (!inside)
    return fail(AppError::invalid_input("Tên tệp/thư mục không hợp lệ: " + std::string(name)));
  return joined;
}

std::optional<ExportFormat> export_format_for_mime(std::string_view mime_type) {
  const ExportKind* kind = export_kind_for_mime(mime_type);
  if (!kind) return std::nullopt;
  const ExportChoice* choice = find_export_choice(*kind, kind->default_key);
  return ExportFormat{choice->mime_type, choice->extension};
}

std::string export_file_name(std::string_view drive_name, std::string_view extension) {
  std::string name = sanitize_file_name(drive_name);
  const std::string suffix = "." + std::string(extension);
  if (!name.ends_with(suffix)) name = fit_name_parts(name, suffix);
  return name;
}

std::string download_file_name(std::string_view drive_name, std::string_view mime_type) {
  if (auto format = export_format_for_mime(mime_type))
    return export_file_name(drive_name, format->extension);
  return sanitize_file_name(drive_name);
}

}  // namespace tessavon
