// Untyped JSON values read from outside text (a bridge line, an argument of
// the window's page, a Drive error answer). nlohmann's DOM copies, compares
// and prints values recursively, so a value nested tens of thousands deep
// would overflow the stack long after it was parsed: the depth is refused
// while parsing instead, at the same limit as the record reader's.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_reader.hpp"

namespace tessavon::json {

// The error text of a value nested too deep (the record reader's as well).
inline constexpr std::string_view kRecursionLimitText = "recursion limit exceeded";

// The whole text as one value. Json kRecursionLimitText when objects
// and arrays nest deeper than `max_depth`, Json "invalid JSON value" for
// anything else that is not exactly one JSON value (white space around it
// is fine). The error never quotes the text.
Result<nlohmann::json> parse_value(std::string_view text, std::size_t max_depth = kMaxDepth);
Result<nlohmann::ordered_json> parse_ordered_value(std::string_view text,
                                                   std::size_t max_depth = kMaxDepth);

}  // namespace tessavon::json
