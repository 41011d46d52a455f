/*
 * Keeps one constant table of every user setting, with its type, bounds, export kind and help
 * text, and derives from a row its allowed words, its clamped value and the text that describes
 * it. Choice rows hold no words themselves: setting_choices looks up their export kind in the
 * export table, so the words follow that table.
 */
#include "store/setting_ranges.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "store/export_formats.hpp"

namespace tessavon {

namespace {

using T = SettingType;

// Rows follow the order of the JSON settings record; Boolean rows carry 0..1 and Folder and Choice
// rows 0..0, bounds that clamp_setting never applies to them.
constexpr auto kRanges = std::to_array<SettingRange>({
    {"downloadStreams", T::Integer, 1, 16, {}, "Số luồng song song cho một tệp tải về"},
    {"uploadChunkMb", T::Integer, 4, 256, {}, "Kích thước mỗi phần tải lên (MB)"},
    {"maxConcurrentUploads", T::Integer, 1, 16, {}, "Số tệp tải lên cùng lúc"},
    {"maxConcurrentDownloads", T::Integer, 1, 12, {}, "Số tệp tải về cùng lúc"},
    {"enableHttp3", T::Boolean, 0, 1, {}, "Dùng HTTP/3 khi được"},
    {"adaptiveChunking", T::Boolean, 0, 1, {}, "Tự chỉnh kích thước phần tải lên"},
    {"skipDuplicatesMd5", T::Boolean, 0, 1, {}, "Bỏ qua tệp đã có trên Drive (cùng MD5)"},
    {"verifyDownloadMd5", T::Boolean, 0, 1, {}, "Kiểm tra MD5 của tệp tải về"},
    {"speedLimitMbps",
     T::Number,
     0,
     std::numeric_limits<double>::infinity(),
     {},
     "Giới hạn tốc độ (MB/s, 0: không giới hạn)"},
    {"downloadDir", T::Folder, 0, 0, {}, "Thư mục tải về"},
    {"minimizeToTray", T::Boolean, 0, 1, {}, "Thu nhỏ xuống khay khi đóng cửa sổ"},
    {"notifyOnComplete", T::Boolean, 0, 1, {}, "Báo khi hàng đợi xong"},
    {"keepAwake", T::Boolean, 0, 1, {}, "Giữ máy thức khi đang truyền"},
    {"askDownloadFolder", T::Boolean, 0, 1, {}, "Hỏi thư mục cho mỗi lần tải về"},
    {"exportDocument", T::Choice, 0, 0, "document", "Google Docs tải về dạng"},
    {"exportSpreadsheet", T::Choice, 0, 0, "spreadsheet", "Google Sheets tải về dạng"},
    {"exportPresentation", T::Choice, 0, 0, "presentation", "Google Slides tải về dạng"},
    {"exportDrawing", T::Choice, 0, 0, "drawing", "Google Drawings tải về dạng"},
    {"resumeOnStart", T::Boolean, 0, 1, {}, "Tiếp tục các tác vụ dở dang khi khởi động"},
});

// A bound as people write it: 12, not 12.000000.
std::string bound_text(double value) {
  // fmt's "{}" gives the shortest text that reads back as the same double, which drops the
  // trailing zeros.
  return fmt::format("{}", value);
}

}  // namespace

std::span<const SettingRange> setting_ranges() {
  return kRanges;
}

const SettingRange* find_setting_range(std::string_view key) {
  auto found = std::ranges::find(kRanges, key, &SettingRange::key);
  return found == kRanges.end() ? nullptr : &*found;
}

std::vector<std::string_view> setting_choices(const SettingRange& range) {
  std::vector<std::string_view> words;
  // Empty for non-Choice rows, and also when export_kind names no known kind.
  if (range.type != SettingType::Choice) return words;
  if (const ExportKind* kind = export_kind_for_key(range.export_kind))
    for (const ExportChoice& choice : kind->choices) words.push_back(choice.key);
  return words;
}

double clamp_setting(const SettingRange& range, double value) {
  if (range.type != SettingType::Integer && range.type != SettingType::Number) return value;
  // NaN must be caught here: every comparison inside std::clamp is false for NaN, so it would come
  // back unchanged.
  if (std::isnan(value)) return range.low;
  // Example: uploadChunkMb 300 becomes 256 and downloadStreams 0 becomes 1; speedLimitMbps has an
  // infinite high bound, so only its floor of 0 takes effect.
  return std::clamp(value, range.low, range.high);
}

std::string setting_range_text(const SettingRange& range) {
  switch (range.type) {
    case SettingType::Integer:
      return bound_text(range.low) + ".." + bound_text(range.high);
    case SettingType::Number:
      return bound_text(range.low) + " trở lên";
    case SettingType::Boolean:
      return "true hoặc false";
    case SettingType::Folder:
      return "đường dẫn tuyệt đối";
    case SettingType::Choice: {
      std::string words;
      // Joins the words with ", ", e.g. "xlsx, ods, pdf, csv, tsv" for exportSpreadsheet.
      for (std::string_view word : setting_choices(range))
        words += (words.empty() ? "" : ", ") + std::string(word);
      return words;
    }
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::string_view setting_type_text(SettingType type) {
  switch (type) {
    case SettingType::Integer:
      return "số nguyên";
    case SettingType::Number:
      return "số";
    case SettingType::Boolean:
      return "đúng/sai";
    case SettingType::Folder:
      return "thư mục";
    case SettingType::Choice:
      return "lựa chọn";
  }
  return {};
}

}  // namespace tessavon
