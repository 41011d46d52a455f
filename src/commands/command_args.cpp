/*
 * Supplies the decoding error texts and the JSON readers that the keyed decoders of
 * command_args.hpp call. A reader checks a value's JSON type and range and, on refusal, answers a
 * text built by invalid_type_text or invalid_value_text, which name the value through describe.
 * Keyed wrappers then prefix that text with the command and key. Floats are named through
 * plain_decimal, so an error never shows an exponent.
 */
#include "commands/command_args.hpp"

#include "base/ipc_error.hpp"
#include "base/json_reader.hpp"
#include "drive_api/drive_ids.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tessavon {
namespace {

// A double as a decimal number without exponent, with the fewest digits that
// read back to the same value and at least one digit after the point
// ("1.0", "0.0001", "18446744073709552000.0").
std::string plain_decimal(double v) {
  // Formats the magnitude with fmt's shortest round-trip form, then moves the decimal point by
  // hand; the sign is added separately further down.
  std::string shortest = fmt::format("{}", std::fabs(v));
  std::string mantissa = shortest;
  int exponent = 0;
  // Splits a form such as "1.5e+20" into mantissa "1.5" and exponent 20; std::stoi accepts the "+"
  // or "-" sign.
  if (auto e = shortest.find_first_of("eE"); e != std::string::npos) {
    mantissa = shortest.substr(0, e);
    exponent = std::stoi(shortest.substr(e + 1));
  }
  std::string digits;
  // Without a '.', the point sits after the last digit. Example: "1e-05" gives digits "1", point
  // 1, then point -4 after the exponent.
  int point = static_cast<int>(mantissa.size());
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.')
      point = static_cast<int>(i);
    else
      digits += mantissa[i];
  }
  point += exponent;
  // signbit rather than v < 0, so -0.0 still prints as "-0.0".
  std::string out = std::signbit(v) ? "-" : "";
  const int n = static_cast<int>(digits.size());
  // Point at or left of the first digit: leading zeros are padded in. "1e-05" with point -4
  // becomes "0.00001".
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= n) {
    out += digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// What a value is, in the words of the decoding errors.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", plain_decimal(v.get<double>()));
    case nlohmann::json::value_t::string:
      return json::describe_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    // Discarded falls out of the switch and is reported as "unit value".
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "unit value";
}

}  // namespace

std::string invalid_args_text(std::string_view name, std::string_view key, std::string_view error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, error);
}

std::string missing_key_text(std::string_view name, std::string_view key) {
  return fmt::format("command {} missing required key {}", name, key);
}

std::string bytes_payload_text(std::string_view name, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     name, key);
}

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value_text(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

namespace detail {

std::expected<std::string, std::string> read_text(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type_text(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, std::string> read_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type_text(v, "a boolean"));
  return v.get<bool>();
}

std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::json& v, std::uint64_t max,
                                                        std::string_view type_name) {
  // Non-negative integers arrive as number_unsigned and are checked only against max; for u8, 300
  // is refused as an invalid value.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(invalid_value_text(v, type_name));
    return n;
  }
  // A signed value is checked for being negative before the cast, so -1 is refused rather than
  // wrapping to a huge number.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return std::unexpected(invalid_value_text(v, type_name));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type_text(v, type_name));
}

std::expected<std::string, std::string> checked_drive_id(std::string_view id) {
  auto checked = checked_item_id(id);
  // The id checker's error becomes the complete answer text, not one wrapped with the key.
  if (!checked) return std::unexpected(ipc_error_text(checked.error()));
  return std::move(*checked);
}

std::expected<std::vector<std::string>, std::string> read_text_list(const nlohmann::json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type_text(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  // The first item that is not a string ends the read with that item's error; earlier items are
  // discarded.
  for (const auto& item : v) {
    auto text = read_text(item);
    if (!text) return std::unexpected(std::move(text).error());
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace detail
}  // namespace tessavon
