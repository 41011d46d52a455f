// UTF-8 validation shared by the JSON reader and writer and the logger.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessavon {

// Length of the valid UTF-8 sequence at the start of `s` (1 for ASCII), or 0
// when it is not valid UTF-8 (overlong forms, surrogates and values above
// U+10FFFF included) or `s` is empty.
std::size_t utf8_sequence_length(std::string_view s);

bool is_valid_utf8(std::string_view s);

}  // namespace tessavon
