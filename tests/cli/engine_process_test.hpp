// What the command line's process tests share: the real `tessavon` run
// against a data folder and the local test server, and the engine it starts
// stopped after each test, whatever happened.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/eventually.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

#ifndef TESSAVON_CLI_PATH
#error "TESSAVON_CLI_PATH comes from the build"
#endif

namespace tessavon::cli::process_test {

// What a finished `tessavon` run printed and how it exited.
struct Ran {
  std::optional<int> code;
  std::string out;
  std::string err;
};

inline bool eventually(const std::function<bool()>& done) {
  return testing::eventually(done, testing::kProcessBound);
}

// How one run is started: on a terminal or piped, and on which data folder.
struct RunAs {
  bool terminal = false;
  std::optional<std::filesystem::path> data_dir;
};

class EngineProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data_dir());
    std::filesystem::permissions(data_dir(), std::filesystem::perms::owner_all);
  }

  void TearDown() override {
    // The engine runs detached from the test: stop it, whatever happened.
    auto status = run({"status", "--json"});
    auto parsed = nlohmann::json::parse(status.out, nullptr, false);
    if (parsed.is_object() && parsed.value("running", false)) {
      const pid_t pid = parsed["engine"].value("pid", 0);
      run({"stop"});
      if (pid > 1 && ::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    }
  }

  std::filesystem::path data_dir() const { return dir.path() / "data"; }

  // The options that point an engine at this test's folder and servers.
  std::vector<std::string> engine_options(
      std::optional<std::filesystem::path> data = std::nullopt) const {
    const std::string base = server.base_url();
    return {"--data-dir",        data.value_or(data_dir()).string(),
            "--drive-api-base",  base + "/drive/v3",
            "--upload-base",     base + "/upload/drive/v3",
            "--oauth-token-url", oauth.token_url(),
            "--oauth-auth-url",  base + "/auth"};
  }

  testing::SpawnOptions spawn(const std::vector<std::string>& args, RunAs as = {}) const {
    testing::SpawnOptions o;
    o.argv = {TESSAVON_CLI_PATH};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    const auto globals = engine_options(as.data_dir);
    o.argv.insert(o.argv.end(), globals.begin(), globals.end());
    o.env["SSL_CERT_FILE"] = std::nullopt;
    o.env["CURL_CA_BUNDLE"] = std::nullopt;
    o.env["DISPLAY"] = std::nullopt;
    o.env["WAYLAND_DISPLAY"] = std::nullopt;
    o.stdout_terminal = as.terminal;
    return o;
  }

  Ran run(const std::vector<std::string>& args, const std::string& input = {}) const {
    return run_spawned(spawn(args), input);
  }

  // As run(), with `program` (a copy of the command line placed elsewhere)
  // in the command line's place.
  Ran run_program(const std::filesystem::path& program,
                  const std::vector<std::string>& args) const {
    auto options = spawn(args);
    options.argv.front() = program.string();
    return run_spawned(std::move(options), {});
  }

  static Ran run_spawned(testing::SpawnOptions options, const std::string& input) {
    using namespace std::chrono_literals;
    testing::Subprocess p(std::move(options));
    if (!input.empty()) p.write_stdin(input);
    p.close_stdin();
    Ran ran;
    ran.out = p.read_to_end(120s);
    ran.code = p.wait(120s);
    ran.err = p.stderr_text();
    return ran;
  }

  testing::TempDir dir;
  testing::TestServer server;
  testing::OAuthEndpoint oauth{server};
};

}  // namespace tessavon::cli::process_test
