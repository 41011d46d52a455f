// The programs `tessavon` hands a request to, in its own place and with the
// same arguments: the window (`tessavon` alone), so the command line never
// loads GTK, and the command line with the engine linked in (`daemon` and
// the verbs that work in-process), so a verb that only talks to a running
// engine starts without mapping the engine's libraries.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessavon::cli {

inline constexpr std::string_view kWindowProgram = "tessavon-window";
inline constexpr std::string_view kEngineCliProgram = "tessavon-engine-cli";

// One of these programs: beside this executable (a build tree), else in
// <prefix>/libexec/tessavon beside <prefix>/bin.
std::optional<std::filesystem::path> helper_program(const std::filesystem::path& self,
                                                    std::string_view name);

// Replaces this process with the window, where there is a display (else it
// says so and answers kExitNoDisplay); answers the exit code only when it
// could not.
int exec_window(int argc, char** argv);

// Replaces this process with the engine's command line, given the same
// arguments; answers the exit code only when it could not.
int exec_engine_cli(int argc, char** argv);

}  // namespace tessavon::cli
