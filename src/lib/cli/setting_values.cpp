/*
 * Turns the text given for a setting into the JSON value to send, by the setting's type. Integers
 * and numbers are parsed strictly, booleans must be the words true or false, and folders and
 * choices may be written JSON-quoted. It also builds the notice shown when the stored number
 * differs from the one asked for, and the help listing of every key.
 */
#include "lib/cli/setting_values.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;

std::optional<double> read_number(std::string_view text) {
  double value = 0;
  // from_chars must consume the whole text and give a finite value, so "12abc", "", "inf" and
  // "nan" all fail.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A whole number, digits with an optional sign; its size may be anything,
// since bounds are applied afterwards.
bool is_whole_number(std::string_view text) {
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A text as given, or the text inside JSON quotes ("\"/a b\"").
std::string unquoted(std::string_view text) {
  // Only text starting with a quote is tried as JSON; if it does not parse to a string, as with
  // "\"abc", the text is kept as given.
  if (text.size() >= 2 && text.front() == '"') {
    auto value = ojson::parse(text, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
  }
  return std::string(text);
}

std::string bounds_phrase(const SettingRange& range) {
  if (range.type == SettingType::Integer) return "trong khoảng " + setting_range_text(range);
  return "từ " + setting_range_text(range);
}

}  // namespace

std::expected<ojson, std::string> read_setting_value(const SettingRange& range,
                                                     std::string_view text) {
  const std::string key(range.key);
  switch (range.type) {
    case SettingType::Integer: {
      // Digits are checked first, so "1.5" or "1e3" is refused as an integer even though
      // from_chars would read them.
      auto number = is_whole_number(text) ? read_number(text) : std::nullopt;
      if (!number)
        return std::unexpected(fmt::format("{} cần một số nguyên ({}), không phải {}", key,
                                           setting_range_text(range), text));
      // An out-of-range integer is clamped rather than refused; stored_otherwise_text reports the
      // difference after storing.
      return ojson(static_cast<std::uint64_t>(clamp_setting(range, *number)));
    }
    case SettingType::Number: {
      auto number = read_number(text);
      if (!number)
        return std::unexpected(
            fmt::format("{} cần một số ({}), không phải {}", key, setting_range_text(range), text));
      return ojson(*number);
    }
    case SettingType::Boolean:
      if (text == "true") return ojson(true);
      if (text == "false") return ojson(false);
      return std::unexpected(fmt::format("{} cần true hoặc false, không phải {}", key, text));
    case SettingType::Folder:
      return ojson(unquoted(text));
    case SettingType::Choice: {
      const std::string word = unquoted(text);
      for (std::string_view choice : setting_choices(range))
        if (choice == word) return ojson(word);
      return std::unexpected(fmt::format("{}: {} không phải là một lựa chọn (chọn một trong: {})",
                                         key, word, setting_range_text(range)));
    }
  }
  // Reached only for a type outside the switch; the error text is then just the key.
  return std::unexpected(key);
}

std::optional<std::string> stored_otherwise_text(const SettingRange& range, std::string_view asked,
                                                 const ojson& stored) {
  if (range.type != SettingType::Integer && range.type != SettingType::Number) return std::nullopt;
  const auto wanted = read_number(asked);
  // No notice when the asked text is not a number, the stored value is not numeric, or the two are
  // equal. Asking 20 with 12 stored gives "KEY: đã lưu 12 thay vì 20 (...)".
  if (!wanted || !stored.is_number() || stored.get<double>() == *wanted) return std::nullopt;
  return fmt::format("{}: đã lưu {} thay vì {} ({})", range.key, stored.get<double>(), asked,
                     bounds_phrase(range));
}

std::string settings_keys_help() {
  std::string out = "Các khóa (KEY):\n";
  // Two lines per key: the name, type and range padded to 24 and 11 columns, then the help text
  // indented to start under the type column.
  for (const SettingRange& range : setting_ranges())
    out += fmt::format("  {:<24}{:<11}{}\n  {:<24}{}\n", range.key, setting_type_text(range.type),
                       setting_range_text(range), "", range.help);
  return out;
}

}  // namespace tessavon::cli
