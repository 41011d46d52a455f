// Inflates one gzip member, for tests that check what the listener sends
// compressed. nullopt when the bytes are no whole gzip member or inflate to
// more than `max_size`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon::testing {

std::optional<std::string> gunzip(std::string_view bytes, std::size_t max_size = 64 << 20);

}  // namespace tessavon::testing
