// Deterministic test bytes: the byte at every offset is fixed, so a server
// route can serve any range of it and a test can recompute what it expects.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tessavon::testing {

void fill_test_content(std::uint64_t offset, std::span<char> out);
std::string test_content(std::uint64_t offset, std::size_t length);

// Lower-case hex MD5 of `length` test bytes starting at `offset`.
std::string test_content_md5(std::uint64_t offset, std::uint64_t length);

}  // namespace tessavon::testing
