// How a command's error reaches the interface: one JSON string holding the
// error's message, and for Http each underlying cause after " — ". Kept out
// of error.hpp so that the error type does not pull a JSON library into
// every file.
#pragma once

#include <string>

#include "base/error.hpp"

namespace tessavon {

// The text of the answer: the message, with the causes of an Http error.
std::string ipc_error_text(const AppError& error);

// That text as JSON (quoted and escaped), as a failed command answers it.
std::string app_error_to_ipc(const AppError& error);

}  // namespace tessavon
