// Judging one request that reached the sign-in's loopback listener. Only the
// query counts: the path is never examined, so Google's redirect and any
// hand-made request are judged alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

// The values the callback may carry; the last of equal keys wins.
struct CallbackParams {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> scope;
};

// The request target of the request's first line (decoded as UTF-8 with
// invalid sequences replaced): the second item when the line is split at
// runs of white space, "/" when there is none.
std::string callback_request_target(std::string_view request_bytes);

// The target read as "http://127.0.0.1" followed by it; Auth
// "Callback URL lỗi: {}" when that is not a URL.
Result<CallbackParams> parse_callback_target(std::string_view target);

// application/x-www-form-urlencoded pairs of a query, decoded.
CallbackParams read_callback_query(std::string_view query);

inline constexpr std::string_view kMissingDrivePermissionText =
    "Bạn chưa tích chọn ô cấp quyền truy cập Google Drive trên màn hình Google. Vui lòng bấm "
    "Đăng nhập với Google lại và tích chọn ô Google Drive.";

struct CallbackVerdict {
  enum class Kind {
    ReplyAndWait,  // write `reply`, close, keep waiting (a stray request)
    CloseAndWait,  // close without a reply, keep waiting
    Accept,        // `code` accepted; the reply waits for the code exchange
    Fail,          // write `reply` (when not empty), close, the run ends with `error`
  };
  Kind kind = Kind::CloseAndWait;
  std::string reply;
  std::string code;
  std::optional<AppError> error;
};

// The decision for one request's bytes against the run's state. A request
// without the run's state (or one that does not parse) is a stray: a 404,
// and the wait goes on. With the state, "error" ends the run with the
// refusal page, and a code is accepted when the scope names Drive (or there
// is no scope).
CallbackVerdict judge_callback_request(std::string_view request_bytes,
                                       std::string_view expected_state);

}  // namespace tessavon
