/*
 * Drives BridgeLoop, which reads newline-separated JSON requests from a stream, sends each command
 * to a Dispatcher (plugin commands to Facilities once serve_facilities is called) and writes one
 * JSON answer line per request to a shared output, alongside event and channel lines.
 * CapturedOutput gathers that output under a mutex so a handler can block until a given answer
 * appears, which shows that answers are not held back in request order. The tests fix the exact
 * answer texts for argument errors, malformed lines, too deep nesting, oversized lines and ids,
 * long unknown names and invalid UTF-8.
 */
#include "lib/bridge/bridge_loop.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <vector>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

// An output that lets a test wait for a line to be written.
class CapturedOutput : public std::streambuf {
 public:
  // Returns a copy taken under the lock, so a reader never sees a half-appended write from a
  // handler thread.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Returns true as soon as the collected text contains the needle, or false once the limit passes
  // without it. The predicate form re-checks after spurious wakeups.
  bool wait_for_text(const std::string& needle, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
  }
  // Splits a snapshot at '\n'. A final piece without a newline still counts as a line.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 protected:
  // No put area is ever set, so every character written reaches this override or xsputn and goes
  // through append under the lock.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) append(std::string(1, traits_type::to_char_type(c)));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    append(std::string(s, static_cast<std::size_t>(n)));
    return n;
  }

 private:
  // Every append wakes every waiter, so each wait_for_text re-checks its needle against the new
  // text.
  void append(const std::string& s) {
    std::lock_guard lock(mutex_);
    text_ += s;
    changed_.notify_all();
  }
  // Mutable so the const text() can still lock.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

class BridgeLoopTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: dispatcher, captured, out, loop. This way out's buffer
  // and the loop's dispatcher exist before they are used here.
  BridgeLoopTest() : out(&captured), loop(dispatcher, out) {}

  void SetUp() override {
    // rename_drive_file takes two required text arguments and echoes them back. list_drive_files
    // always fails with a 404 so the rendering of an error text can be checked.
    dispatcher.add("rename_drive_file", with_args(args::text("fileId"), args::text("newName")),
                   [](std::string id, std::string name) -> Result<json> {
                     return json{{"id", id}, {"name", name}};
                   });
    dispatcher.add("list_drive_files", []() -> Result<json> {
      return fail(AppError::drive_api(404, "File not found"));
    });
  }

  // Answer lines by id; every line must be valid JSON.
  std::map<std::string, ordered_json> answers() {
    // Keys are the id's JSON text: 1 becomes "1", "two" becomes "\"two\"", and a missing id
    // becomes "null". A second answer with the same key replaces the first.
    std::map<std::string, ordered_json> by_id;
    for (const auto& line : captured.lines()) {
      auto j = ordered_json::parse(line);
      // Event lines carry no id and are skipped.
      if (j.contains("id")) by_id[j["id"].dump()] = j;
    }
    return by_id;
  }

  Dispatcher dispatcher;
  CapturedOutput captured;
  std::ostream out;
  BridgeLoop loop;
};

TEST_F(BridgeLoopTest, EachRequestLineGetsOneAnswerLine) {
  // Six request lines and one blank line go in. The blank line gets no answer, which is why five
  // answer lines are expected.
  std::istringstream in(
      R"({"id":1,"cmd":"rename_drive_file","args":{"fileId":"f","newName":"n"}})"
      "\n"
      R"({"id":"two","cmd":"rename_drive_file","args":{"fileId":"f"}})"
      "\n"
      "\n"
      R"({"id":3,"cmd":"Rename_drive_file","args":{}})"
      "\r\n"
      R"({"id":4,"cmd":"list_drive_files"})"
      "\n"
      R"({"id":5,"cmd":"rename_drive_file","args":{"fileId":"f","newName":false}})"
      "\n");
  loop.run(in);
  auto by_id = answers();
  ASSERT_EQ(captured.lines().size(), 5u);
  EXPECT_EQ(by_id["1"].dump(), R"({"id":1,"ok":{"id":"f","name":"n"}})");
  EXPECT_EQ(by_id["\"two\""],
            ordered_json({{"id", "two"},
                          {"err",
                           "invalid args `newName` for command `rename_drive_file`: command "
                           "rename_drive_file missing required key newName"}}));
  // Command lookup is case-sensitive, so the capitalised name is unknown.
  EXPECT_EQ(by_id["3"], ordered_json({{"id", 3}, {"err", "Command Rename_drive_file not found"}}));
  EXPECT_EQ(by_id["4"],
            ordered_json({{"id", 4}, {"err", "Lỗi Google Drive API (404): File not found"}}));
  // A wrong-typed argument is reported with its value and the type that was expected.
  EXPECT_EQ(by_id["5"],
            ordered_json({{"id", 5},
                          {"err",
                           "invalid args `newName` for command `rename_drive_file`: invalid type: "
                           "boolean `false`, expected a string"}}));
}

TEST_F(BridgeLoopTest, MalformedLinesAreAnsweredNotFatal) {
  std::istringstream in(
      "not json\n"
      R"({"id":7,"args":{}})"
      "\n"
      "[1,2]\n"
      R"({"id":8,"cmd":"list_drive_files"})"
      "\n");
  loop.run(in);
  const auto lines = captured.lines();
  // All four lines are answered. The non-JSON line and the array have no usable id, so both
  // answers carry a null id and share the "null" key in answers(); that is why the raw line count
  // is checked.
  ASSERT_EQ(lines.size(), 4u);
  auto by_id = answers();
  EXPECT_EQ(by_id["7"],
            ordered_json({{"id", 7}, {"err", "invalid request: `cmd` must be a text"}}));
  EXPECT_EQ(by_id["null"]["err"], "invalid request: a line must hold one JSON object");
  EXPECT_EQ(by_id["8"]["err"], "Lỗi Google Drive API (404): File not found");
}

TEST_F(BridgeLoopTest, ConcurrentCommandsAreAnsweredIndependently) {
  // The first request can only finish once the second has been answered on
  // the output, so a loop that answers in order would never get there.
  dispatcher.add("wait_for_release", [this]() -> Result<json> {
    // The first handler blocks until the answer to request 2 is on the output. The 10 s limit
    // turns a loop that answers in order into a failed answer instead of a hang.
    if (!captured.wait_for_text(R"({"id":2,"ok":"done"})", 10s))
      return fail(AppError::invalid_input("second answer never written"));
    return json("released");
  });
  dispatcher.add("release", []() -> Result<json> { return json("done"); });
  std::istringstream in(R"({"id":1,"cmd":"wait_for_release"})"
                        "\n"
                        R"({"id":2,"cmd":"release"})"
                        "\n");
  loop.run(in);  // returns once both are answered
  const auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"id":2,"ok":"done"})");
  EXPECT_EQ(lines[1], R"({"id":1,"ok":"released"})");
}

TEST_F(BridgeLoopTest, EventsAreLinesOfTheirOwn) {
  // BridgeLoop is itself the EventSink. An event emitted inside a handler is written before that
  // handler's answer, and an emit after run has returned is still written.
  EventSink& events = loop;
  dispatcher.add("enqueue_uploads", [&events]() -> Result<json> {
    ordered_json task;
    task["id"] = "t1";
    task["status"] = "queued";
    task["bytesDone"] = 0;
    emit_json(events, "transfer:update", task);
    return json::array();
  });
  std::istringstream in(R"({"id":1,"cmd":"enqueue_uploads","args":{}})"
                        "\n");
  loop.run(in);
  emit_json(events, "transfer:queue_finished", ordered_json{{"active", 0}});
  const auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            R"({"event":"transfer:update","payload":{"id":"t1","status":"queued","bytesDone":0}})");
  EXPECT_EQ(lines[1], R"({"id":1,"ok":[]})");
  EXPECT_EQ(lines[2], R"({"event":"transfer:queue_finished","payload":{"active":0}})");
}

TEST_F(BridgeLoopTest, InvalidUtf8InAnAnswerIsReplaced) {
  // The byte 0xFF is not valid UTF-8, so it is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
  dispatcher.add("get_settings", []() -> Result<json> { return json("a\xff"); });
  std::istringstream in(R"({"id":1,"cmd":"get_settings"})"
                        "\n");
  loop.run(in);
  ASSERT_EQ(captured.lines().size(), 1u);
  EXPECT_EQ(captured.lines()[0], "{\"id\":1,\"ok\":\"a\xef\xbf\xbd\"}");
}

// "[[[...1...]]]" nested `depth` deep.
std::string nested(std::size_t depth) {
  // For example, nested(2) is "[[1]]".
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST_F(BridgeLoopTest, DeeplyNestedValuesAreRefusedAndTheBridgeGoesOn) {
  // About 49,000 deep in the id and 65,000 deep in a record argument used
  // to overflow the stack: recursive copies and prints of the parsed value.
  std::string input = R"({"id":)" + nested(49'000) + R"(,"cmd":"rename_drive_file"})" + "\n";
  input += R"({"id":2,"cmd":"rename_drive_file","args":{"fileId":)" + nested(65'000) + "}}\n";
  input += R"({"id":3,"cmd":"rename_drive_file","args":{"fileId":"f","newName":"n"}})"
           "\n";
  std::istringstream in(input);
  loop.run(in);
  const auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string refused =
      R"({"id":null,"err":"invalid request: values may nest at most 128 deep"})";
  // Both refusals carry a null id, even the second line whose id is a plain 2. The depth is
  // therefore refused before any id is read from the request.
  EXPECT_EQ(lines[0], refused);
  EXPECT_EQ(lines[1], refused);
  // The third, ordinary request is still served after the two refusals.
  EXPECT_EQ(lines[2], R"({"id":3,"ok":{"id":"f","name":"n"}})");
}

TEST_F(BridgeLoopTest, NestingUpToTheLimitIsServed) {
  // The request object is one level, "args" a second: 126 more fit.
  std::istringstream in(R"({"id":1,"cmd":"rename_drive_file","args":{"fileId":"f","newName":"n",)"
                        R"("extra":)" +
                        nested(126) + "}}\n");
  loop.run(in);
  ASSERT_EQ(captured.lines().size(), 1u);
  EXPECT_EQ(captured.lines()[0], R"({"id":1,"ok":{"id":"f","name":"n"}})");
}

TEST_F(BridgeLoopTest, PluginCommandsGoToTheFacilitiesAndChannelMessagesAreLines) {
  Facilities facilities;
  facilities.add("plugin:updater|check", [&](const nlohmann::json& args, Responder reply) {
    // The handler writes a channel line before it replies, and the check at the end finds it among
    // the output lines.
    loop.send_channel(7, R"({"event":"Started","data":{"contentLength":3}})");
    reply(CommandReply::success(ordered_json{{"asked", args}}));
  });
  std::istringstream without(R"({"id":1,"cmd":"plugin:updater|check"})"
                             "\n");
  // Facilities are not served yet, so this plugin command is answered as not found.
  loop.run(without);
  loop.serve_facilities(&facilities);
  std::istringstream with(R"({"id":2,"cmd":"plugin:updater|check","args":{"rid":4}})"
                          "\n"
                          R"({"id":3,"cmd":"plugin:process|restart"})"
                          "\n"
                          R"({"id":4,"cmd":"plugin:)" +
                          std::string(100, 'p') +
                          R"("})"
                          "\n");
  loop.run(with);
  auto by_id = answers();
  EXPECT_EQ(by_id["1"].dump(), R"({"id":1,"err":"Command plugin:updater|check not found"})");
  EXPECT_EQ(by_id["2"].dump(), R"({"id":2,"ok":{"asked":{"rid":4}}})");
  // With facilities served, only registered plugin commands run; any other plugin name is still
  // not found.
  EXPECT_EQ(by_id["3"].dump(), R"({"id":3,"err":"Command plugin:process|restart not found"})");
  // "plugin:" is 7 characters, and 57 more make the 64-character cut, the same length as for the
  // long name in the limits test below.
  EXPECT_EQ(by_id["4"]["err"], "Command plugin:" + std::string(57, 'p') + "… not found");
  const auto lines = captured.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      R"({"channel":7,"message":{"event":"Started","data":{"contentLength":3}}})"),
            lines.end());
}

TEST(BridgeLoopLimits, OversizedLinesAndEchoesStaySmall) {
  Dispatcher dispatcher;
  dispatcher.add("get_settings", []() -> Result<json> { return json("ok"); });
  std::ostringstream out;
  // The line limit is lowered to 4096 bytes, so the 10,000-byte first line is too long while the
  // 3,000-byte command name still fits.
  BridgeLoop loop(dispatcher, out, /*max_line=*/4096);
  std::string input =
      R"({"id":1,"cmd":"get_settings","args":{"pad":")" + std::string(10'000, 'p') + "\"}}\n";
  input += R"({"id":")" + std::string(2'000, 'i') +
           R"(","cmd":"get_settings"})"
           "\n";
  input += R"({"id":3,"cmd":")" + std::string(3'000, 'c') +
           R"("})"
           "\n";
  input += R"({"id":4,"cmd":"get_settings"})"
           "\n";
  std::istringstream in(input);
  loop.run(in);
  std::vector<std::string> lines;
  std::istringstream read(out.str());
  for (std::string line; std::getline(read, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"({"id":null,"err":"invalid request: a line may hold at most 4096 bytes"})");
  // A 2,000-byte id breaks the 1024-byte id limit and is answered with a null id, so the oversized
  // id is never echoed back.
  EXPECT_EQ(lines[1], R"({"id":null,"err":"invalid request: `id` may take at most 1024 bytes"})");
  // The unknown name is quoted cut short.
  EXPECT_EQ(lines[2], R"({"id":3,"err":"Command )" + std::string(64, 'c') + R"(… not found"})");
  EXPECT_EQ(lines[3], R"({"id":4,"ok":"ok"})");
}

TEST(BridgeLoopLimits, AnEndlessLineIsReadAwayWithoutKeepingIt) {
  // A stream that yields 64 MiB without a line break, then one request.
  class Endless : public std::streambuf {
   public:
    // The first chunk of zero bytes is loaded here. underflow then serves 1024 more chunks of
    // 65,536 bytes before the tail.
    Endless() { setg(chunk_, chunk_, chunk_ + sizeof chunk_); }

   protected:
    int_type underflow() override {
      // Once 64 MiB has been counted, the tail is served once and the stream then ends.
      if (served_ >= 64u * 1024 * 1024) {
        if (tail_done_) return traits_type::eof();
        tail_done_ = true;
        setg(tail_, tail_, tail_ + tail_len_);
        return traits_type::to_int_type(tail_[0]);
      }
      served_ += sizeof chunk_;
      setg(chunk_, chunk_, chunk_ + sizeof chunk_);
      return traits_type::to_int_type(chunk_[0]);
    }

   private:
    char chunk_[65536] = {};
    // The leading newline ends the endless line, and one ordinary request follows.
    char tail_[64] = "\n{\"id\":9,\"cmd\":\"get_settings\"}\n";
    std::size_t tail_len_ =
        std::char_traits<char>::length("\n{\"id\":9,\"cmd\":\"get_settings\"}\n");
    std::size_t served_ = 0;
    bool tail_done_ = false;
  };
  Dispatcher dispatcher;
  dispatcher.add("get_settings", []() -> Result<json> { return json("ok"); });
  std::ostringstream out;
  BridgeLoop loop(dispatcher, out);
  Endless source;
  std::istream in(&source);
  loop.run(in);
  // With the default limit of 8,388,608 bytes (8 MiB), the 64 MiB line gets one null-id refusal
  // and the request after it is still served.
  EXPECT_EQ(out.str(),
            R"({"id":null,"err":"invalid request: a line may hold at most 8388608 bytes"})"
            "\n"
            R"({"id":9,"ok":"ok"})"
            "\n");
}

}  // namespace
}  // namespace tessavon
