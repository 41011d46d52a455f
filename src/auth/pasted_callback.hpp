// The end of a sign-in whose browser is on another machine: Google sends
// that browser to 127.0.0.1 there, where nothing listens, and the person
// pastes the address it ended on here. Its values are handed to the
// sign-in's own loopback listener as a request of their own, so the
// listener judges them exactly as it judges the browser's redirect (the
// run's state, Google's refusal, the Drive permission).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/oauth_callback.hpp"
#include "base/error.hpp"

namespace tessavon {

inline constexpr std::string_view kPastedAddressUnreadableText =
    "Địa chỉ đã dán không có mã đăng nhập của Google. Hãy dán nguyên địa chỉ trên thanh địa chỉ "
    "của trình duyệt sau khi cấp quyền.";
inline constexpr std::string_view kPastedAddressStaleText =
    "Địa chỉ đã dán không thuộc lần đăng nhập đang chờ. Hãy mở lại địa chỉ đăng nhập mới nhất "
    "rồi dán địa chỉ mà trình duyệt dừng ở đó.";
inline constexpr std::string_view kNoSignInWaitingText =
    "Không có lần đăng nhập Google nào đang chờ.";

// The values of a pasted address (blanks around it ignored): its query must
// carry the state and either a code or Google's error. InvalidInput
// kPastedAddressUnreadableText otherwise. Nothing but these values is kept:
// the host, port and path of the paste are never used.
Result<CallbackParams> read_pasted_address(std::string_view pasted);

// The request that carries `params` to the listener: a target built from
// the values alone, each percent-encoded.
std::string pasted_callback_request(const CallbackParams& params);

// Sends the request to the listener on 127.0.0.1:`port` and reads its
// answer, within `limit` (the listener answers once the code is exchanged).
// A 404 (not this run's state) is InvalidInput kPastedAddressStaleText; any
// other answer is the sign-in's own, which its run reports.
Status deliver_pasted_callback(std::uint16_t port, const CallbackParams& params,
                               std::chrono::milliseconds limit);

}  // namespace tessavon
