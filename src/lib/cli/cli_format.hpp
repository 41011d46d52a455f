// Texts for people: sizes, speeds and times left in the units the window
// shows, the status words, and columns aligned by what a terminal shows
// (Vietnamese letters with their marks are one column each).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_units.hpp"
#include "store/transfer_task.hpp"

namespace tessavon::cli {

using tessavon::format_bytes;
using tessavon::format_speed;

// How the command line counts sizes and speeds, as its --help states it:
// the units of the engine's speed limit (speedLimitMbps is in MB/s).
inline constexpr std::string_view kUnitsHelp =
    "Đơn vị: 1 KB = 1024 byte, 1 MB = 1024 KB, 1 GB = 1024 MB; tốc độ tính bằng KB/s và MB/s,\n"
    "  như giới hạn tốc độ speedLimitMbps (MB/s, không phải megabit).\n";

std::string format_eta(std::optional<std::uint64_t> seconds);
std::string_view status_label(TransferStatus status);
// A task's status as the command line shows it: a paused task the engine's
// start held (started with --paused) reads apart from one a person paused.
std::string_view status_label(const TransferTask& task);
// What the tables and `status` call a task a start with --paused held.
inline constexpr std::string_view kHeldByRestartLabel = "Giữ lại khi khởi động";
std::string_view direction_label(TransferDirection direction);

// The columns a text takes on a terminal.
std::size_t display_width(std::string_view text);
// At most `width` columns, with "…" at the end when cut.
std::string fit(std::string_view text, std::size_t width);

// Rows under a header, each column as wide as its widest cell, two spaces
// between columns, the last one not padded.
std::string aligned_table(const std::vector<std::string>& header,
                          const std::vector<std::vector<std::string>>& rows);

// The percent done of a task (0 when its size is unknown).
int percent_done(const TransferTask& task);

// One line of a task: name, bar, percent, speed and time left, at most
// `width` columns.
std::string progress_line(const TransferTask& task, std::size_t width);

// The same without a bar, for a log or a pipe.
std::string plain_progress_line(const TransferTask& task);

}  // namespace tessavon::cli
