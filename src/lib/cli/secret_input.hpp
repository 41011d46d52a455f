// Secrets the command line takes in: a pasted sign-in line or a client
// secret, read from the terminal without echo (so they stay out of the
// screen and its scroll-back) or, when the input is not a terminal, as the
// first line of stdin. Never from argv, where other users' `ps` would see
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessavon::cli {

// Whether stdin is a terminal.
bool stdin_is_terminal();

// Shows `prompt` on stderr when stdin is a terminal, then reads one line
// without echo (a terminal) or the first line of stdin, without its line
// end. Nullopt at the end of the input before any character.
std::optional<std::string> read_secret_line(std::string_view prompt);

}  // namespace tessavon::cli
