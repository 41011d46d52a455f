/*
 * Turns transfer tasks and values into terminal text. Widths are measured per decoded character
 * through each_character: control characters and combining marks take no column, the wide ranges
 * take two, and other characters or stray bytes take one. display_width, fit and aligned_table all
 * build on that count. progress_line combines percent_done, the speed and time texts and fit into
 * one line cut to the asked width.
 */
#include "lib/cli/cli_format.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace tessavon::cli {

namespace {

bool combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200D;
}

bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Each character's columns and bytes, in order; a byte that is not UTF-8
// counts as one column.
template <typename Visit>
void each_character(std::string_view text, Visit visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto decoded = utf8::decode_at(text, at);
    // An undecodable byte advances by one, so the walk always makes progress.
    std::size_t length = decoded ? decoded->length : 1;
    std::size_t columns = 1;
    if (decoded) {
      const char32_t c = decoded->code_point;
      if (c < 0x20 || c == 0x7F || combining(c))
        columns = 0;
      else if (wide(c))
        columns = 2;
    }
    // The visitor returns false to stop early, as fit does at its cut point.
    if (!visit(at, length, columns)) return;
    at += length;
  }
}

}  // namespace

std::string format_eta(std::optional<std::uint64_t> seconds) {
  if (!seconds) return "—";
  const std::uint64_t s = *seconds;
  if (s == 0) return "0s";
  // For example, 3725 seconds gives h=1, m=2 and prints "1h 2m", while 125 gives "2m 5s"; seconds
  // are dropped once hours show.
  const std::uint64_t h = s / 3600, m = (s % 3600) / 60, r = s % 60;
  if (h > 0) return fmt::format("{}h {}m", h, m);
  if (m > 0) return fmt::format("{}m {}s", m, r);
  return fmt::format("{}s", r);
}

std::string_view status_label(TransferStatus status) {
  switch (status) {
    case TransferStatus::Queued:
      return "Đang chờ";
    case TransferStatus::Hashing:
      return "Đang kiểm tra MD5";
    case TransferStatus::Running:
      return "Đang truyền";
    case TransferStatus::Paused:
      return "Tạm dừng";
    case TransferStatus::Completed:
      return "Hoàn tất";
    case TransferStatus::Failed:
      return "Lỗi";
    case TransferStatus::Cancelled:
      return "Đã hủy";
    case TransferStatus::Skipped:
      return "Bỏ qua (trùng MD5)";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

std::string_view status_label(const TransferTask& task) {
  // A pause whose pausedBy is kPausedByRestart gets its own label; any other pause falls back to
  // the plain status word.
  if (task.status == TransferStatus::Paused && task.pausedBy == kPausedByRestart)
    return kHeldByRestartLabel;
  return status_label(task.status);
}

std::string_view direction_label(TransferDirection direction) {
  return direction == TransferDirection::Upload ? "Tải lên" : "Tải về";
}

std::size_t display_width(std::string_view text) {
  std::size_t total = 0;
  each_character(text, [&](std::size_t, std::size_t, std::size_t columns) {
    total += columns;
    return true;
  });
  return total;
}

std::string fit(std::string_view text, std::size_t width) {
  if (display_width(text) <= width) return std::string(text);
  // With no room even for the ellipsis, nothing is returned.
  if (width == 0) return {};
  std::size_t used = 0, end = 0;
  each_character(text, [&](std::size_t at, std::size_t length, std::size_t columns) {
    // One column is kept for "…": for "abcdef" at width 4 the walk keeps "abc", and the result is
    // "abc…", which is four columns.
    if (used + columns > width - 1) return false;
    used += columns;
    end = at + length;
    return true;
  });
  return std::string(text.substr(0, end)) + "…";
}

std::string aligned_table(const std::vector<std::string>& header,
                          const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(header.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], display_width(row[i]));
  };
  measure(header);
  for (const auto& row : rows) measure(row);
  std::string out;
  auto write = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      out += row[i];
      // Pads to the column width plus two spaces and skips the row's last cell; cells beyond the
      // header's count are neither measured nor written.
      if (i + 1 < row.size()) out.append(widths[i] - display_width(row[i]) + 2, ' ');
    }
    out += '\n';
  };
  write(header);
  for (const auto& row : rows) write(row);
  return out;
}

int percent_done(const TransferTask& task) {
  if (task.status == TransferStatus::Completed || task.status == TransferStatus::Skipped)
    return 100;
  // An unknown size reads as 0 percent, and a transferred count above the total is clamped to 100;
  // 512 of 2048 bytes gives 25.
  if (task.totalBytes == 0) return 0;
  const double share =
      static_cast<double>(task.transferredBytes) / static_cast<double>(task.totalBytes);
  return std::clamp(static_cast<int>(share * 100.0), 0, 100);
}

std::string progress_line(const TransferTask& task, std::size_t width) {
  const int percent = percent_done(task);
  constexpr std::size_t kBar = 20;
  // The bar has twenty cells, so 25 percent fills 5 of them.
  const std::size_t filled = kBar * static_cast<std::size_t>(percent) / 100;
  std::string bar = "[";
  for (std::size_t i = 0; i < kBar; ++i) bar += i < filled ? "█" : "░";
  bar += "]";
  std::string tail;
  if (task.status == TransferStatus::Running || task.status == TransferStatus::Hashing)
    tail = fmt::format("{} {:>3}%  {:>10}  {:>7}", bar, percent, format_speed(task.speedBps),
                       format_eta(task.etaSeconds));
  else
    tail = fmt::format("{} {:>3}%  {}", bar, percent, status_label(task));
  const std::size_t tail_width = display_width(tail);
  // The name takes what the tail leaves minus a two-space gap, or 10 columns when the line is
  // narrow, and never more than 40. It is padded so the tails line up, and the final fit cuts the
  // joined line to width.
  const std::size_t name_width = width > tail_width + 12 ? width - tail_width - 2 : 10;
  std::string name = fit(task.fileName, std::min<std::size_t>(name_width, 40));
  name.append(std::min<std::size_t>(name_width, 40) - display_width(name), ' ');
  return fit(name + "  " + tail, width);
}

std::string plain_progress_line(const TransferTask& task) {
  std::string line =
      fmt::format("{}  {}  {}%  {}/{}", task.id, status_label(task), percent_done(task),
                  format_bytes(task.transferredBytes), format_bytes(task.totalBytes));
  // Speed and time left appear only while running, not while hashing as they do in progress_line.
  if (task.status == TransferStatus::Running)
    line += fmt::format("  {}  {}", format_speed(task.speedBps), format_eta(task.etaSeconds));
  if (task.errorMessage) line += "  " + *task.errorMessage;
  return line + "  " + task.fileName;
}

}  // namespace tessavon::cli
