// The parser of pasted Drive links and ids.
//
// Properties: each id is 10 to 128 characters of ASCII letters, digits, "-"
// and "_", and no id is answered twice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/download/drive_links.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto refs = tessavon::parse_drive_links(text);
  std::set<std::string> seen;
  for (const auto& ref : refs) {
    TESSAVON_FUZZ_CHECK(ref.fileId.size() >= 10 && ref.fileId.size() <= 128);
    for (const char c : ref.fileId) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
      TESSAVON_FUZZ_CHECK(ok);
    }
    TESSAVON_FUZZ_CHECK(seen.insert(ref.fileId).second);
  }
  return 0;
}
