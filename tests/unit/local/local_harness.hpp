// The local-file commands as the bridge calls them: the command table over an
// application state whose engine has the real upload worker against the
// local test server (scheduler not started), a recording opener, and the
// data folder of the upload fixture.
#pragma once

#include <sys/mount.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "support/command_answer.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon::testing {

struct LocalHarness {
  LocalHarness() {
    fx.make_engine();
    auto s = std::make_shared<AppState>();
    s->tokens = fx.f.tokens;
    s->drive = fx.drive;
    s->thumbs_dir = fx.files.path() / "data" / "thumbs";
    s->engine = fx.engine;
    s->zip_jobs = std::make_unique<ZipJobRegistry>();
    s->opener = opener;
    s->clock = fx.f.clock;
    s->data_dir = fx.files.path() / "data";
    state = s;
    register_commands(dispatcher, slot);
    slot.manage(s);
  }
  ~LocalHarness() {
    // Jobs end before the engine and the server they use.
    if (state) state->zip_jobs.reset();
  }

  testing::CommandAnswer call(std::string_view name,
                              nlohmann::json args = nlohmann::json::object()) {
    return testing::invoke_command(dispatcher, name, std::move(args));
  }

  std::filesystem::path local(const std::string& relative) const {
    return fx.files.path() / "local" / relative;
  }

  UploadFixture fx;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<AppState> state;
  ManagedState<AppState> slot;
  Dispatcher dispatcher;
};

// A bind mount for the length of a test, so a walk can meet a folder below
// itself; tests skip where the system allows no mounts.
class BindMount {
 public:
  BindMount(const std::filesystem::path& source, const std::filesystem::path& target)
      : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
};

}  // namespace tessavon::testing
