/*
 * Reads one secret line from stdin. It prompts on stderr and turns echo off through EchoOff only
 * when stdin is a terminal.
 */
#include "lib/cli/secret_input.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace tessavon::cli {

namespace {

// Turns the terminal's echo off for its lifetime, and back on however the
// read ends.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL keeps the newline echoed, so the cursor still moves on after Enter while the secret
    // stays hidden.
    quiet.c_lflag |= ECHONL;
    // The destructor restores the settings only when this change took effect; if tcgetattr failed,
    // the terminal is never touched.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool stdin_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> read_secret_line(std::string_view prompt) {
  const bool terminal = stdin_is_terminal();
  std::optional<EchoOff> quiet;
  if (terminal) {
    std::fprintf(stderr, "%.*s", static_cast<int>(prompt.size()), prompt.data());
    std::fflush(stderr);
    quiet.emplace();
  }
  std::string line;
  // A last line without a newline is still returned; only an end of input before any character
  // gives nullopt.
  if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
  // Drops the CR of CRLF line ends.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace tessavon::cli
