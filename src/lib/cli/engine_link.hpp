// Finding the engine of a data folder from the command line: connecting to
// its socket, and starting `tessavon daemon` for it when none runs and the
// verb may start one.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/cli/cli_options.hpp"
#include "lib/socket/engine_connection.hpp"

namespace tessavon::cli {

struct LinkFailure {
  int exit_code = 0;
  std::string text;
};

// The data folder the options name, else the user's own.
std::expected<std::filesystem::path, std::string> data_dir_of(const GlobalOptions& options);

enum class StartPolicy { Never, IfNoneRuns };

// Connects to the engine of the options' data folder. With IfNoneRuns (and
// without --no-start) a missing engine is started in the background, which
// is said on stderr, and waited for.
std::expected<std::unique_ptr<EngineConnection>, LinkFailure> link_engine(
    const GlobalOptions& options, StartPolicy policy, EngineConnectionHandlers handlers = {});

}  // namespace tessavon::cli
