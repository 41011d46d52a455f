// `tessavon` links only what talking to an engine takes: `daemon` and the
// verbs that work in-process run in tessavon-engine-cli, which it starts in
// its own place; the verbs that only talk to an engine never load the
// engine's libraries.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_process_test.hpp"
#include "lib/cli/exit_codes.hpp"
#include "support/subprocess.hpp"

#ifndef TESSAVON_ENGINE_CLI_PATH
#error "TESSAVON_ENGINE_CLI_PATH comes from the build"
#endif

namespace tessavon::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using process_test::eventually;
using process_test::Ran;

class LeanProgramTest : public process_test::EngineProcessTest {
 protected:
  // What the dynamic loader maps for `program`, as it lists it without
  // running the program.
  static std::string loaded_libraries(const std::string& program) {
    testing::SpawnOptions o;
    o.argv = {program, "--version"};
    o.env["LD_TRACE_LOADED_OBJECTS"] = "1";
    testing::Subprocess p(o);
    std::string listed = p.read_to_end(60s);
    EXPECT_EQ(p.wait(60s), 0) << p.stderr_text();
    return listed;
  }
};

TEST_F(LeanProgramTest, TheCommandLineMapsNoneOfTheEnginesLibraries) {
  const std::string lean = loaded_libraries(TESSAVON_CLI_PATH);
  const std::string full = loaded_libraries(TESSAVON_ENGINE_CLI_PATH);
  EXPECT_NE(lean.find("libstdc++"), std::string::npos) << lean;
  for (const char* library : {"libcurl", "libsqlite3", "libmicrohttpd", "libgnutls", "libicuuc",
                              "libjpeg", "libpng", "libminizip", "libbrotli", "libsystemd"}) {
    EXPECT_EQ(lean.find(library), std::string::npos) << library << " in\n" << lean;
    EXPECT_NE(full.find(library), std::string::npos) << library << " in\n" << full;
  }
}

TEST_F(LeanProgramTest, DaemonRunsTheEngineInTheSameProcess) {
  auto options = spawn({"daemon"});
  testing::Subprocess daemon(options);
  ASSERT_TRUE(daemon.started());
  json status;
  ASSERT_TRUE(eventually([&] {
    status = json::parse(run({"status", "--json", "--no-start"}).out, nullptr, false);
    return status.is_object() && status.value("running", false);
  })) << daemon.stderr_text();
  EXPECT_EQ(status["engine"]["host"], "daemon");
  // The program was replaced, not started beside: the engine keeps the pid
  // the caller knows, so a service manager or a script can stop it.
  EXPECT_EQ(status["engine"]["pid"], daemon.pid());
  std::error_code ec;
  const auto exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(daemon.pid()) + "/exe", ec);
  EXPECT_EQ(exe.filename(), "tessavon-engine-cli") << ec.message();

  EXPECT_EQ(run({"stop"}).code, kExitOk);
  EXPECT_EQ(daemon.wait(120s), 0) << daemon.stderr_text();
}

TEST_F(LeanProgramTest, ItFindsTheEngineCommandLineBesideItOrInLibexec) {
  // An install's layout: <prefix>/bin/tessavon, its helper in
  // <prefix>/libexec/tessavon.
  const auto bin = dir.path() / "prefix" / "bin";
  const auto libexec = dir.path() / "prefix" / "libexec" / "tessavon";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(libexec);
  const auto program = bin / "tessavon";
  std::filesystem::copy_file(TESSAVON_CLI_PATH, program);

  auto missing = run_program(program, {"token", "list"});
  EXPECT_EQ(missing.code, kExitError);
  EXPECT_NE(missing.err.find("không tìm thấy chương trình tessavon-engine-cli"), std::string::npos)
      << missing.err;
  auto daemon_missing = run_program(program, {"daemon"});
  EXPECT_EQ(daemon_missing.code, kExitError);
  EXPECT_NE(daemon_missing.err.find("tessavon-engine-cli"), std::string::npos)
      << daemon_missing.err;
  // A verb that only talks to an engine needs no helper.
  auto status = run_program(program, {"status", "--no-start"});
  EXPECT_EQ(status.code, kExitNoEngine) << status.err;

  std::filesystem::copy_file(TESSAVON_ENGINE_CLI_PATH, libexec / "tessavon-engine-cli");
  auto made = run_program(program, {"token", "create", "--name", "may-chu"});
  EXPECT_EQ(made.code, kExitOk) << made.err;
  auto listed = run_program(program, {"token", "list", "--json"});
  ASSERT_EQ(listed.code, kExitOk) << listed.err;
  const json tokens = json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(tokens.is_array()) << listed.out;
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]["name"], "may-chu");
}

}  // namespace
}  // namespace tessavon::cli
