// The sign-in's loopback listener judging the bytes of one request that
// reached it: the request target, its query, and the verdict against the
// run's state.
//
// Property: a code is accepted only with the run's own state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/oauth_callback.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kState = "Yk3v9QeZ1bq7XwJ0c2Lr5A";

  const std::string target = callback_request_target(bytes);
  if (auto params = parse_callback_target(target); params) {
    (void)read_callback_query(target);
  }
  const CallbackVerdict verdict = judge_callback_request(bytes, kState);
  if (verdict.kind == CallbackVerdict::Kind::Accept) {
    const auto params = parse_callback_target(target);
    TESSAVON_FUZZ_CHECK(params.has_value() && params->state == kState);
  }
  return 0;
}
