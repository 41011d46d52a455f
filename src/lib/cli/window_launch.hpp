// `tessavon` without a verb opens the window: the window is a program of its
// own (so the command line and the daemon never load GTK), started in this
// process's place with the same arguments.
#pragma once

#include <filesystem>
#include <optional>

namespace tessavon::cli {

// The window's program: beside this executable (a build tree), else in
// <prefix>/libexec/tessavon beside <prefix>/bin.
std::optional<std::filesystem::path> window_program(const std::filesystem::path& self);

// Replaces this process with the window; answers the exit code only when it
// could not.
int exec_window(int argc, char** argv);

}  // namespace tessavon::cli
