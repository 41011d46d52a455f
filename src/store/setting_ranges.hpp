// What each user setting may hold: its kind and, for numbers, its bounds;
// for an export format, its kind's choices. The settings' normalising clamps
// with these bounds and the command line describes the keys from them, so
// what is stored and what is promised cannot drift apart.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessavon {

enum class SettingType {
  Integer,  // a whole number from `low` to `high`
  Number,   // a finite number from `low` up (speedLimitMbps, 0 = none)
  Boolean,
  Folder,  // an absolute local path
  Choice,  // one of the words of `choices()`
};

struct SettingRange {
  std::string_view key;
  SettingType type;
  double low = 0;
  double high = std::numeric_limits<double>::infinity();
  // Choice: the export kind whose formats are the choices.
  std::string_view export_kind = {};
  std::string_view help = {};
};

// Every setting, in the settings record's order.
std::span<const SettingRange> setting_ranges();

// The row of `key`, or nullptr.
const SettingRange* find_setting_range(std::string_view key);

// A Choice's words (empty for the other kinds).
std::vector<std::string_view> setting_choices(const SettingRange& range);

// `value` clamped to the row's bounds (Integer and Number rows).
double clamp_setting(const SettingRange& range, double value);

// The bounds or choices as people read them: "1..12", "0 trở lên",
// "docx, odt, rtf, ...", "true hoặc false", "đường dẫn tuyệt đối".
std::string setting_range_text(const SettingRange& range);

// The kind's word in help texts: "số nguyên", "số", "true/false", ...
std::string_view setting_type_text(SettingType type);

}  // namespace tessavon
