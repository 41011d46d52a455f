// The engine wire's framing, request reading and answer lines, and the
// numbered ring of events behind `subscribe`.
#include "lib/socket/rpc_wire.hpp"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/socket/event_hub.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

std::vector<std::string> take_wire_lines(RpcLineReader& reader) {
  std::vector<std::string> lines;
  while (auto line = reader.next_line()) lines.push_back(*line);
  return lines;
}

// The reader returns only text that has reached a newline, wherever the chunks split it. The
// carriage return before "\n" is stripped. The blank line and the spaces-and-tab line produce
// nothing. A record still waiting for its newline stays inside the reader between appends.
TEST(RpcLineReader, SplitsLinesWhereverTheBytesBreak) {
  RpcLineReader reader(64);
  // No newline has arrived yet, so the half record is held and take_wire_lines returns nothing.
  EXPECT_TRUE(reader.append("{\"a\":"));
  EXPECT_TRUE(take_wire_lines(reader).empty());
  // One chunk finishes the first record, carries the whole second one and starts a third,
  // "{\"c\"", which stays buffered.
  EXPECT_TRUE(reader.append("1}\r\n\n  \t\n{\"b\":2}\n{\"c\""));
  EXPECT_EQ(take_wire_lines(reader), (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
  EXPECT_TRUE(reader.append(":3}\n"));
  EXPECT_EQ(take_wire_lines(reader), (std::vector<std::string>{"{\"c\":3}"}));
  // Once every open byte has been handed out as a line, nothing remains buffered.
  EXPECT_EQ(reader.buffered(), 0u);
}

// Each case runs on a fresh reader with a limit of 16. The limit counts a line's text without its
// newline: 16 x's plus "\n" pass, but 17 are refused. It does not matter whether those 17 bytes
// arrive in one chunk or as 10 + 7, or whether the line is still open or already ended. In the
// last case each line holds 16 bytes, so both chunks pass.
TEST(RpcLineReader, ALineOverTheLimitIsRefusedWhetherOrNotItEnded) {
  struct Case {
    std::vector<std::string> chunks;
    bool accepted;
  } const cases[] = {
      {{std::string(16, 'x') + "\n"}, true},
      {{std::string(17, 'x')}, false},                       // still open
      {{std::string(10, 'x'), std::string(7, 'x')}, false},  // grows past it
      {{"ok\n" + std::string(17, 'x') + "\nok\n"}, false},   // ended in one piece
      {{std::string(16, 'x'), "\n" + std::string(16, 'y')}, true},
  };
  for (const auto& c : cases) {
    RpcLineReader reader(16);
    bool accepted = true;
    // The && short-circuits, so once a chunk is refused, the later chunks of that case are never
    // appended.
    for (const auto& chunk : c.chunks) accepted = accepted && reader.append(chunk);
    // The first 20 bytes of the first chunk tell which case failed.
    EXPECT_EQ(accepted, c.accepted) << c.chunks.front().substr(0, 20);
  }
  // The lines before the long one are still handed out.
  RpcLineReader reader(16);
  // The append is refused because of the 40-byte tail, yet "first" ended before it and is still
  // delivered.
  EXPECT_FALSE(reader.append("first\n" + std::string(40, 'z')));
  EXPECT_EQ(take_wire_lines(reader), (std::vector<std::string>{"first"}));
}

// A 1 MiB line is within the 4 MiB limit and counts fully as open bytes until its newline arrives.
TEST(RpcLineReader, ALongLineLeavesNoLargeStorageBehindOnceHandedOut) {
  RpcLineReader reader(4 * 1024 * 1024);
  ASSERT_TRUE(reader.append(std::string(1024 * 1024, 'x')));
  EXPECT_EQ(reader.open_bytes(), 1024u * 1024u);
  ASSERT_TRUE(reader.append("\n{\"open\""));
  // After the newline, only `{"open"` (7 bytes) is still open.
  EXPECT_EQ(reader.open_bytes(), 7u);
  EXPECT_EQ(take_wire_lines(reader).size(), 1u);
  // Handing out the long line shrinks the reader's storage to at most kKeptStorage rather than
  // keeping a megabyte-sized buffer.
  EXPECT_LE(reader.storage(), RpcLineReader::kKeptStorage);
  ASSERT_TRUE(reader.append(":1}\n"));
  EXPECT_EQ(take_wire_lines(reader), (std::vector<std::string>{"{\"open\":1}"}));
  EXPECT_EQ(reader.open_bytes(), 0u);
}

// parse_rpc_request yields either an RpcRequest or an RpcFault. A request's id_json is the id's
// JSON text: 7 gives "7" and "a" gives "\"a\"". A request without an id has no id_json. params is
// an object whether it was missing or null. Faults echo the id only when it is a short number or
// string; an object id or a 2000-character id answers with "null".
TEST(RpcRequest, ReadsRequestsAndSaysWhatIsWrongWithTheRest) {
  struct Case {
    std::string line;
    int code;        // 0: a request
    std::string id;  // the answer's id
    // The expected value of the fault's close flag. Only the two parse errors, unreadable text and
    // 200-deep nesting, set it.
    bool close = false;
  } const cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"get_settings"})", 0, "7"},
      {R"({"jsonrpc":"2.0","id":"a","method":"x","params":null})", 0, "\"a\""},
      {R"({"jsonrpc":"2.0","method":"pause_all"})", 0, ""},
      {"not json", kRpcParseError, "null", true},
      {std::string(200, '[') + std::string(200, ']'), kRpcParseError, "null", true},
      {"[1,2]", kRpcInvalidRequest, "null"},
      {R"({"id":1,"method":"x"})", kRpcInvalidRequest, "1"},
      {R"({"jsonrpc":"1.0","id":1,"method":"x"})", kRpcInvalidRequest, "1"},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", kRpcInvalidRequest, "1"},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"x"})", kRpcInvalidRequest, "null"},
      {R"({"jsonrpc":"2.0","id":")" + std::string(2000, 'i') + R"(","method":"x"})",
       kRpcInvalidRequest, "null"},
      {R"({"jsonrpc":"2.0","id":2,"method":"x","params":[1]})", kRpcInvalidParams, "2"},
  };
  for (const auto& c : cases) {
    auto got = parse_rpc_request(c.line);
    if (c.code == 0) {
      ASSERT_TRUE(std::holds_alternative<RpcRequest>(got)) << c.line;
      const auto& request = std::get<RpcRequest>(got);
      EXPECT_EQ(request.id_json.value_or(""), c.id) << c.line;
      EXPECT_TRUE(request.params.is_object()) << c.line;
    } else {
      ASSERT_TRUE(std::holds_alternative<RpcFault>(got)) << c.line;
      const auto& fault = std::get<RpcFault>(got);
      EXPECT_EQ(fault.code, c.code) << c.line;
      EXPECT_EQ(fault.id_json, c.id) << c.line;
      EXPECT_EQ(fault.close, c.close) << c.line;
      // The 2000-character id case shows that the fault's message does not repeat the offending
      // input.
      EXPECT_EQ(fault.message.find("iiii"), std::string::npos) << "never quotes the line";
    }
  }
}

// rpc_reply_line puts the id text and the result text in unchanged and ends the line with "\n".
TEST(RpcAnswers, ResultsAreTheCommandsTextAndErrorsItsMessage) {
  // The result is spliced in as written, so a record keeps its field order.
  EXPECT_EQ(rpc_reply_line("1", CommandReply::success_json(R"({"z":1,"a":2})")),
            R"({"jsonrpc":"2.0","id":1,"result":{"z":1,"a":2}})"
            "\n");
  // A failure becomes error code -32000, with the message JSON-escaped (the inner quotes) while
  // its accented letters stay as they are.
  EXPECT_EQ(rpc_reply_line("\"q\"", CommandReply::failure("Không tìm thấy \"x\"")),
            R"({"jsonrpc":"2.0","id":"q","error":{"code":-32000,"message":"Không tìm thấy \"x\""}})"
            "\n");
  // Events travel as notifications: no id, method "event", and params carrying seq, the event name
  // and the payload spliced in unchanged.
  EXPECT_EQ(
      rpc_event_line(42, "transfer:update", R"({"id":"t"})"),
      R"({"jsonrpc":"2.0","method":"event","params":{"seq":42,"event":"transfer:update","payload":{"id":"t"}}})"
      "\n");
}

// The hub starts numbering at 1000 and keeps at most 3 events. The five emits take 1000 to 1004,
// so next_seq becomes 1005 and the ring holds 1002 to 1004. The sink and the listener each see all
// five emits, whatever the ring drops.
TEST(EventHub, TheHostsSinkGetsEveryEventAndTheRingTheLatestNumbered) {
  auto own = std::make_shared<testing::RecordingSink>();
  EventHub hub(own, 1000, EventRingLimits{.max_events = 3, .max_bytes = 1 << 20});
  int woken = 0;
  hub.set_listener([&] { ++woken; });
  EXPECT_EQ(hub.next_seq(), 1000u);
  // Before any emit, asking from the first number is complete, with nothing missed.
  EXPECT_TRUE(hub.from(1000).complete) << "nothing missed before the first event";
  for (int i = 0; i < 5; ++i) hub.emit("transfer:update", "{\"n\":" + std::to_string(i) + "}");
  const auto seen = own->events();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.back().name, "transfer:update");
  EXPECT_EQ(seen.back().payload, "{\"n\":4}");
  EXPECT_EQ(woken, 5);
  EXPECT_EQ(hub.next_seq(), 1005u);

  // Asking from 1002 returns exactly the three held events, oldest first.
  auto held = hub.from(1002);
  EXPECT_TRUE(held.complete);
  EXPECT_EQ(held.oldest, 1002u);
  ASSERT_EQ(held.lines.size(), 3u);
  // The ring stores the finished event lines, so each one parses as the full notification built by
  // rpc_event_line.
  auto first = nlohmann::json::parse(*held.lines[0]);
  EXPECT_EQ(first["params"]["seq"], 1002);
  EXPECT_EQ(first["params"]["payload"]["n"], 2);

  auto up_to_date = hub.from(1005);
  EXPECT_TRUE(up_to_date.complete);
  EXPECT_TRUE(up_to_date.lines.empty());
  // A slice counts as complete only if the number falls between the oldest held event and
  // next_seq. 1001 was dropped, 7 is below the start and 2000 has not been issued yet.
  EXPECT_FALSE(hub.from(1001).complete) << "1001 left the ring";
  EXPECT_FALSE(hub.from(7).complete) << "an earlier run's number";
  EXPECT_FALSE(hub.from(2000).complete) << "a number not given yet";
}

// With a null sink and room for 100 events, the 1000-byte cap is what trims the ring. Each line
// carries a 202-byte payload plus its wrapper, so only a few lines fit.
TEST(EventHub, TheRingAlsoKeepsWithinItsBytes) {
  EventHub hub(nullptr, 1, EventRingLimits{.max_events = 100, .max_bytes = 1000});
  for (int i = 0; i < 20; ++i) hub.emit("e", "\"" + std::string(200, 'p') + "\"");
  auto slice = hub.from(1);
  EXPECT_FALSE(slice.complete);
  std::size_t bytes = 0;
  for (const auto& line : slice.lines) bytes += line->size();
  EXPECT_LE(bytes, 1000u);
  EXPECT_GE(slice.lines.size(), 3u);
  // Twenty emits starting at 1 take 1 to 20, so oldest plus the count reaching 21 shows the slice
  // runs up to the newest event.
  EXPECT_EQ(slice.oldest + slice.lines.size(), 21u);
}

}  // namespace
}  // namespace tessavon
