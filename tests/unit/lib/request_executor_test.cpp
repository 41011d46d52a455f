// What any door gets back for a request: the one answer record, whoever
// calls and however the door frames it.
#include "lib/socket/request_executor.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Builds a request with id "7" by default; passing nullopt as the id makes it a notification, as
// the stop_engine test does.
RpcRequest request(std::string method, json params = json::object(),
                   std::optional<std::string> id = "7") {
  return RpcRequest{std::move(id), std::move(method), std::move(params)};
}

// at_once records whether execute answered synchronously; answer is the record from whichever path
// delivered it.
struct Outcome {
  bool at_once = false;
  RpcAnswer answer;
};

class RequestExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.path() / "inside");
    // Roots that do not exist are left out: the gate comes after the folder.
    gate_ = std::make_shared<const LocalPathGate>(std::vector{root_.path() / "inside"});
    // Stand-ins with the declarations of the table's kinds of command: a
    // read, a control one naming a local path, and one with a value a
    // remote caller may never choose.
    dispatcher_.add("read_thing", Lane::Local, Scope::Read, with_args(), [] {
      return CommandReply::success_json(json{{"read", true}}.dump());
    });
    dispatcher_.add("open_path", Lane::Local, Scope::Control,
                    with_args(args::local_path("path", PathUse::Shown)), [](std::string path) {
                      return CommandReply::success_json(json{{"opened", path}}.dump());
                    });
    // noBrowser is forced to true for remote callers whatever they send, while the socket caller's
    // own value passes through, as two rows below check.
    dispatcher_.add("sign_in", Lane::Local, Scope::Control,
                    with_args(args::forced_for_remote(args::optional_boolean("noBrowser"), true)),
                    [](std::optional<bool> no_browser) {
                      return CommandReply::success_json(
                          json{{"noBrowser", no_browser ? json(*no_browser) : json()}}.dump());
                    });
    // Fails with an invalid-input error so the tests can see how a command's failure is framed.
    dispatcher_.add("fails", Lane::Local, Scope::Read, with_args(), []() -> Result<std::string> {
      return std::unexpected(AppError::invalid_input("không được"));
    });
  }

  // execute either returns the answer or later calls the callback. The promise is shared so the
  // callback can outlive this frame. A late answer is awaited for up to 30 seconds.
  Outcome run(RequestExecutor& executor, RpcRequest req, const RequestCaller& caller) {
    auto promise = std::make_shared<std::promise<RpcAnswer>>();
    auto future = promise->get_future();
    auto now = executor.execute(std::move(req), caller,
                                [promise](RpcAnswer later) { promise->set_value(later); });
    if (now) return {true, std::move(*now)};
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return {false, future.get()};
  }

  // A remote caller named laptop with the given scope and the fixture's gate; the
  // default-constructed RequestCaller is used below as the socket caller.
  RequestCaller browser(Scope scope) const { return RequestCaller{scope, "laptop", true, gate_}; }

  testing::TempDir root_;
  std::shared_ptr<const LocalPathGate> gate_;
  Dispatcher dispatcher_;
  // The fixture's door is the daemon with data folder /data and no stop action, which is why
  // stop_engine from the socket fails below.
  RequestExecutor executor_{dispatcher_, RequestDoor{"daemon", "/data", nullptr}};
};

TEST_F(RequestExecutorTest, AnswersEachCallerAsItsDoorAllows) {
  const std::string inside = (root_.path() / "inside" / "a.txt").string();
  const std::string outside = (root_.path() / "a.txt").string();
  struct Case {
    std::string what;
    RequestCaller caller;
    RpcRequest req;
    bool at_once;
    std::optional<json> result;  // else the error below
    int code = 0;
    std::string message_part = {};
    bool refused = false;
  };
  // The socket caller's paths are not gated and its values are not forced, as the rows for
  // open_path and sign_in show.
  const RequestCaller socket{};
  // Refusals come back at once: scope, the path gate, unknown names and methods the door does not
  // serve. Commands that reach the dispatcher answer through the callback. refused is true only
  // for the forbidden rows.
  const std::vector<Case> cases = {
      {"a read command for a read-only token", browser(Scope::Read), request("read_thing"), false,
       json{{"read", true}}},
      {"a control command for a read-only token", browser(Scope::Read),
       request("open_path", {{"path", inside}}), true, std::nullopt, kRpcForbidden,
       "\"laptop\" chỉ được xem; open_path", true},
      {"stop_engine for a read-only token", browser(Scope::Read), request("stop_engine"), true,
       std::nullopt, kRpcForbidden, "stop_engine cần quyền điều khiển", true},
      {"an unknown name", socket, request("no_such"), true, std::nullopt, kRpcMethodNotFound,
       "no_such"},
      {"a failing command", socket, request("fails"), false, std::nullopt, kRpcCommandFailed,
       "không được"},
      {"a path inside the roots", browser(Scope::Control), request("open_path", {{"path", inside}}),
       false, json{{"opened", inside}}},
      {"a path outside the roots", browser(Scope::Control),
       request("open_path", {{"path", outside}}), true, std::nullopt, kRpcForbidden, outside, true},
      {"any path from the socket", socket, request("open_path", {{"path", outside}}), false,
       json{{"opened", outside}}},
      {"a remote caller's forced value", browser(Scope::Control),
       request("sign_in", {{"noBrowser", false}}), false, json{{"noBrowser", true}}},
      {"the socket's own choice", socket, request("sign_in", {{"noBrowser", false}}), false,
       json{{"noBrowser", false}}},
      {"the picker on the socket", socket, request("list_server_folder"), true, std::nullopt,
       kRpcMethodNotFound, "list_server_folder"},
      {"the events over HTTP", browser(Scope::Read), request("subscribe"), true, std::nullopt,
       kRpcMethodNotFound, "GET /events"},
      {"stop_engine where the host cannot stop", socket, request("stop_engine"), true, std::nullopt,
       kRpcCommandFailed, std::string(kCannotStopText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [at_once, answer] = run(executor_, c.req, c.caller);
    EXPECT_EQ(at_once, c.at_once);
    // Every answer, immediate or late, carries the request's id unchanged.
    EXPECT_EQ(answer.id_json, std::optional<std::string>("7"));
    EXPECT_EQ(answer.refused, c.refused);
    if (c.result) {
      ASSERT_TRUE(answer.result_json);
      EXPECT_EQ(json::parse(*answer.result_json), *c.result);
    } else {
      EXPECT_FALSE(answer.result_json);
      EXPECT_EQ(answer.code, c.code);
      // Only part of the message is checked, so the wording around the method name or path may
      // vary.
      EXPECT_NE(answer.message.find(c.message_part), std::string::npos) << answer.message;
    }
  }
}

TEST_F(RequestExecutorTest, EngineMethodsAnswerTheDoorsFacts) {
  std::atomic<int> stops = 0;
  // This door has a stop action counting its calls, unlike the fixture's, so stop_engine can
  // succeed here.
  RequestExecutor executor(dispatcher_, RequestDoor{"window", "/d", [&] { ++stops; }});
  auto info = run(executor, request("engine_info"), RequestCaller{});
  ASSERT_TRUE(info.at_once && info.answer.result_json);
  const json parsed = json::parse(*info.answer.result_json);
  EXPECT_EQ(parsed["host"], "window");
  EXPECT_EQ(parsed["dataDir"], "/d");

  // Each door lists what it serves: the picker is the listener's alone.
  auto listed = [&](const RequestCaller& caller) {
    auto answer = run(executor, request("list_methods"), caller).answer;
    std::set<std::string> names;
    for (const auto& m : json::parse(answer.result_json.value_or("[]"))) names.insert(m["name"]);
    return names;
  };
  EXPECT_FALSE(listed(RequestCaller{}).contains("list_server_folder"));
  EXPECT_TRUE(listed(browser(Scope::Read)).contains("list_server_folder"));
  // The list is the command table's, whatever this door's dispatcher holds.
  EXPECT_TRUE(listed(RequestCaller{}).contains("list_transfers"));

  // Sent without an id, stop_engine still runs the door's stop once and answers at once with a
  // null result, but the answer carries no id.
  auto stopped =
      run(executor, request("stop_engine", json::object(), std::nullopt), RequestCaller{});
  EXPECT_TRUE(stopped.at_once);
  EXPECT_EQ(stopped.answer.result_json, std::optional<std::string>("null"));
  EXPECT_FALSE(stopped.answer.id_json);  // a notification: the door sends nothing
  EXPECT_EQ(stops.load(), 1);
}

TEST_F(RequestExecutorTest, ThePickerWalksOnlyTheRoots) {
  std::filesystem::create_directories(root_.path() / "inside" / "sub");
  // Without a path it starts at the first root; outside them it is refused.
  auto listing = run(executor_, request("list_server_folder"), browser(Scope::Read));
  // The stand-in table has no list_local_files: the walk reaches the
  // command, whose absence is the answer, not a refusal.
  EXPECT_FALSE(listing.at_once);
  // Not a refusal: with no path the picker goes to the first root, and the failure is the
  // command-failed code.
  EXPECT_FALSE(listing.answer.refused);
  EXPECT_EQ(listing.answer.code, kRpcCommandFailed);

  // The temporary folder is the parent of the only root, so it lies outside and is refused at once
  // with kRpcForbidden.
  auto refused = run(executor_, request("list_server_folder", {{"path", root_.path().string()}}),
                     browser(Scope::Read));
  EXPECT_TRUE(refused.at_once);
  EXPECT_TRUE(refused.answer.refused);
  EXPECT_EQ(refused.answer.code, kRpcForbidden);
}

// rpc_answer_text frames one record as a JSON-RPC 2.0 object, and rpc_answer_line adds a newline.
// The id is inserted as raw JSON, so "1" becomes the number 1 and "\"q\"" the string q. The result
// keeps its key order, and a missing id is written as null.
TEST(RpcAnswerFraming, OneRecordTwoFramings) {
  struct Case {
    RpcAnswer answer;
    std::string text;
  };
  const std::vector<Case> cases = {
      {RpcAnswer::result("1", R"({"z":1,"a":2})"),
       R"({"jsonrpc":"2.0","id":1,"result":{"z":1,"a":2}})"},
      {RpcAnswer::error("\"q\"", kRpcForbidden, "Không \"x\""),
       R"({"jsonrpc":"2.0","id":"q","error":{"code":-32003,"message":"Không \"x\""}})"},
      {RpcAnswer::from_reply(std::nullopt, CommandReply::failure("hỏng")),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"hỏng"}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rpc_answer_text(c.answer), c.text);
    EXPECT_EQ(rpc_answer_line(c.answer), c.text + "\n");
    EXPECT_EQ(json::parse(rpc_answer_text(c.answer))["jsonrpc"], "2.0");
  }
}

}  // namespace
}  // namespace tessavon
