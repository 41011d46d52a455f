#include "auth/pasted_callback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "auth/account_text.hpp"
#include "auth/loopback_listener.hpp"

namespace tessavon {

namespace {

// Generous for Google's code, state and scope; small enough that no pasted
// page is read.
constexpr std::size_t kPastedLimit = 8192;
// Caps how much of the listener's answer is kept; only its start is examined.
constexpr std::size_t kAnswerLimit = 64 * 1024;

// Keeps the unreserved characters and writes every other byte as upper-case %XX, so "a b/" becomes
// "a%20b%2F". Each byte of a multi-byte character is encoded separately.
std::string percent_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

AppError unreadable_address() {
  return AppError::invalid_input(std::string(kPastedAddressUnreadableText));
}

}  // namespace

Result<CallbackParams> read_pasted_address(std::string_view pasted) {
  const std::string trimmed = trim_unicode(pasted);
  // The limit is checked after trimming, so surrounding blanks do not count against it.
  if (trimmed.empty() || trimmed.size() > kPastedLimit) return fail(unreadable_address());
  std::string_view query = trimmed;
  const auto mark = query.find('?');
  if (mark == std::string_view::npos) return fail(unreadable_address());
  query.remove_prefix(mark + 1);
  // The fragment is dropped, so "…?code=x&state=y#z" yields only code and state.
  query = query.substr(0, query.find('#'));
  CallbackParams params = read_callback_query(query);
  // The state must be non-empty, and the query needs a code or an error; scope is optional.
  if (!params.state || params.state->empty() || (!params.code && !params.error))
    return fail(unreadable_address());
  return params;
}

std::string pasted_callback_request(const CallbackParams& params) {
  // The path is always /callback, whatever path was pasted.
  std::string target = "/callback?state=" + percent_encode(params.state.value_or(""));
  if (params.code) target += "&code=" + percent_encode(*params.code);
  if (params.error) target += "&error=" + percent_encode(*params.error);
  if (params.scope) target += "&scope=" + percent_encode(*params.scope);
  // Connection: close asks the listener to end the connection after its answer, which ends the
  // read loop below.
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", target);
}

Status deliver_pasted_callback(std::uint16_t port, const CallbackParams& params,
                               std::chrono::milliseconds limit) {
  SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(AppError::io_errno(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Any connect failure, such as a refused port with nothing listening, is reported as no sign-in
  // waiting.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(AppError::invalid_input(std::string(kNoSignInWaitingText)));
  const std::string request = pasted_callback_request(params);
  std::string_view request_left = request;
  // send may write only part of the request, so it loops. MSG_NOSIGNAL makes a closed peer return
  // an error instead of raising SIGPIPE.
  while (!request_left.empty()) {
    const ssize_t n = ::send(fd.get(), request_left.data(), request_left.size(), MSG_NOSIGNAL);
    if (n <= 0) return fail(AppError::io_errno(errno));
    request_left.remove_prefix(static_cast<std::size_t>(n));
  }
  // The deadline is fixed once, so the whole read, not each poll, is bounded by limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string answer;
  char buffer[4096];
  while (answer.size() < kAnswerLimit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd.get(), POLLIN, 0};
    // A timeout or a poll error ends the read, and whatever has arrived is judged.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    // A zero return means the listener closed the connection.
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  // Only the status at the start is checked, so an empty or other answer returns success here.
  if (answer.starts_with("HTTP/1.1 404") || answer.starts_with("HTTP/1.0 404"))
    return fail(AppError::invalid_input(std::string(kPastedAddressStaleText)));
  return {};
}

}  // namespace tessavon
