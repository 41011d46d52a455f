// The Drive file commands as the bridge calls them: the program's command
// table over an application state wired to the local test server (the Drive
// fixture's client, its media routes and a thumbs folder in the fixture's
// temporary data folder).
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "drive_api/drive_file.hpp"
#include "support/command_answer.hpp"
#include "support/drive_fixture.hpp"
#include "support/files_routes.hpp"
#include "support/media_routes.hpp"

namespace tessavon::testing {

struct FilesHarness {
  FilesHarness() {
    std::filesystem::create_directories(thumbs());
    state->tokens = f.tokens;
    state->drive = f.drive;
    state->thumbs_dir = thumbs();
    state->clock = f.clock;
    state->data_dir = f.dir.path();
    slot.manage(state);
    register_commands(dispatcher, slot);
  }

  std::filesystem::path thumbs() const { return f.dir.path() / "thumbs"; }

  // Invokes the command by name and waits (bounded) for its one answer.
  testing::CommandAnswer call(std::string_view name,
                              nlohmann::json args = nlohmann::json::object()) {
    return testing::invoke_command(dispatcher, name, std::move(args));
  }

  // The answer of a command that must succeed.
  nlohmann::ordered_json ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }

  // The error text of a command that must fail.
  std::string error(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto reply = call(name, std::move(args));
    EXPECT_FALSE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
  }

  // Puts a duplicate-check answer into the Drive client's folder cache, so a test can
  // see whether a command emptied it.
  void fill_folder_cache() {
    f.drive.folder_cache->store(f.drive.folder_cache->generation(), "cached-folder", "a.txt",
                                CachedName{f.clock->now(), {}});
  }
  bool folder_cache_filled() const { return f.drive.folder_cache->size() > 0; }

  // Requests that reached the Drive, thumbnail or media routes.
  std::size_t request_count() const { return f.server.requests().size(); }

  DriveFixture f;
  MediaRoutes media{f.server};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  ManagedState<AppState> slot;
  Dispatcher dispatcher;  // last: waits for running commands before the rest goes
};

inline std::string item_path(std::string_view id) {
  return "/drive/v3/files/" + std::string(id);
}

}  // namespace tessavon::testing
