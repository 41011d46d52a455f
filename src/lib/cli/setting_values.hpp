// Reading `settings set KEY=VALUE` against the settings' table of kinds and
// bounds (store/setting_ranges.hpp): a value of the wrong kind or a word that
// is not one of the choices is the user's mistake, said before anything is
// stored; a number out of bounds is stored clamped and said afterwards.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/setting_ranges.hpp"

namespace tessavon::cli {

// The value to send for `text` given for `range`'s key; the error is the
// usage text (without "tessavon: ").
std::expected<nlohmann::ordered_json, std::string> read_setting_value(const SettingRange& range,
                                                                      std::string_view text);

// "KEY: đã lưu STORED thay vì ASKED (trong khoảng 1..12)" when the stored
// value is not the one asked for, else nullopt.
std::optional<std::string> stored_otherwise_text(const SettingRange& range, std::string_view asked,
                                                 const nlohmann::ordered_json& stored);

// Every key with its kind and bounds, for `settings set --help`.
std::string settings_keys_help();

}  // namespace tessavon::cli
