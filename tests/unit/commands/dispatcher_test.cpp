/*
 * Exercises the Dispatcher command table from outside. It covers name lookup, argument decoding
 * and its error texts, how a body's return type becomes reply JSON, state and receipt arguments,
 * concurrency across worker pools and lanes, and the declarations (scope, remote access, local
 * path arguments) that travel with a registration. Each test registers bodies with `add`,
 * optionally behind a `with_args` decoder list. It then sends calls through `call`, which waits on
 * a promise for the single reply, and reads the reply back with `value_of`. The fixture's `bodies`
 * counter shows whether a body ran at all, which is how tests prove a refusal stopped before the
 * body.
 */
#include "commands/dispatcher.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_record.hpp"
#include "base/json_text.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

// The answer's JSON text read back, for comparisons.
ordered_json value_of(const CommandReply& r) {
  // Parsing into ordered_json keeps keys in the order the dispatcher wrote them, so dump
  // comparisons check field order too. A reply whose text is not JSON makes parse throw, which
  // fails the test.
  return ordered_json::parse(r.json);
}

// Calls a command and waits (bounded) for its one answer.
CommandReply call(Dispatcher& d, std::string_view name, json args = json::object(),
                  bool bytes = false) {
  // Promise and counter are held by shared_ptr and captured by value, so a reply that arrives
  // after `call` has given up on its timeout still finds them alive.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answered = std::make_shared<std::atomic<int>>(0);
  auto future = promise->get_future();
  d.invoke(name, CommandPayload{std::move(args), bytes}, [promise, answered](CommandReply r) {
    // fetch_add returns the previous count, so only the first reply (count 0) sets the promise. A
    // second set_value on the same promise would throw, so a repeat is reported as a test failure
    // instead.
    if (answered->fetch_add(1) == 0)
      promise->set_value(std::move(r));
    else
      ADD_FAILURE() << "answered twice";
  });
  // The wait is bounded so a dispatcher that never answers fails this one call and the test
  // continues, instead of hanging the suite.
  if (future.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "no answer from " << name;
    return CommandReply::failure("no answer");
  }
  return future.get();
}

// A dispatcher holding commands shaped like the program's, each recording
// that its body ran.
class DispatcherTest : public ::testing::Test {
 protected:
  // Every body bumps `bodies`; tests that expect a refusal assert it stays 0, which is how they
  // show decoding or lookup stopped before any body ran.
  void SetUp() override {
    d.add("get_settings", [this]() -> Result<json> {
      ++bodies;
      // nlohmann::json keeps object keys sorted, so this reply is written as {"a":2,"b":1}
      // whatever order the keys are listed here (checked at 434).
      return json{{"b", 1}, {"a", 2}};
    });
    d.add("rename_drive_file", with_args(args::text("fileId"), args::text("newName")),
          [this](std::string id, std::string name) -> Result<json> {
            ++bodies;
            return json{{"id", id}, {"name", name}};
          });
    d.add("delete_drive_files", with_args(args::text_list("fileIds"), args::boolean("permanent")),
          [this](std::vector<std::string> ids, bool permanent) -> Result<json> {
            ++bodies;
            return json{{"count", ids.size()}, {"permanent", permanent}};
          });
    // Four declared arguments map in order onto the four lambda parameters; the two unnamed
    // strings are decoded and checked but unused. `size` must fit an unsigned 32-bit value.
    d.add("get_drive_thumbnail",
          with_args(args::text("fileId"), args::optional_text("thumbnailLink"),
                    args::text("mimeType"), args::unsigned_integer<std::uint32_t>("size")),
          [this](std::string, std::optional<std::string> link, std::string,
                 std::uint32_t size) -> Result<json> {
            ++bodies;
            return json{{"link", link ? json(*link) : json(nullptr)}, {"size", size}};
          });
    d.add("list_local_files",
          with_args(args::optional_text("path"), args::optional_boolean("showHidden")),
          [this](std::optional<std::string> path, std::optional<bool> hidden) -> Result<json> {
            ++bodies;
            return json{{"path", path ? json(*path) : json(nullptr)},
                        {"hidden", hidden ? json(*hidden) : json(nullptr)}};
          });
    // Returns a plain unsigned 64-bit value rather than json, so the largest u64 can round-trip
    // without loss (435).
    d.add("restore_drive_files", with_args(args::unsigned_integer("count")),
          [this](std::uint64_t n) -> Result<std::uint64_t> {
            ++bodies;
            return n;
          });
  }

  // One table per test, rebuilt by SetUp before each test.
  Dispatcher d;
  // Atomic because bodies run on worker threads, not on the test thread.
  std::atomic<int> bodies{0};
};

TEST_F(DispatcherTest, NameMustMatchExactly) {
  // Lookup is exact: a near miss, a different case, surrounding spaces or an empty name are all
  // unknown.
  for (std::string name : {"get_setting", "Get_settings", "get_settings ", " get_settings",
                           "GET_SETTINGS", "", "x", "a_name_that_is_longer_than_any_command"}) {
    auto r = call(d, name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(value_of(r), ordered_json("Command " + name + " not found")) << name;
  }
  EXPECT_EQ(bodies, 0);
  // `dispatch` reports an unknown name by returning false; the callback must not run, so reaching
  // it fails the test.
  EXPECT_FALSE(d.dispatch("get_setting", {}, [](CommandReply) { ADD_FAILURE(); }));
  EXPECT_TRUE(d.contains("get_settings"));
}

TEST_F(DispatcherTest, AnswersWithTheBodysValue) {
  auto r = call(d, "get_settings");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(value_of(r).dump(), R"({"a":2,"b":1})");
  // 18446744073709551615 is the largest u64 and must come back unchanged.
  r = call(d, "restore_drive_files", {{"count", 18446744073709551615ull}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(value_of(r), ordered_json(18446744073709551615ull));
}

TEST_F(DispatcherTest, DecodingErrorsNameKeyCommandAndReason) {
  struct Case {
    const char* command;
    json args;
    const char* expected;
  };
  // Each reason follows "invalid args `key` for command `name`: ". An array payload counts as
  // having no keys, and a negative or too-large integer is an "invalid value" while a float (even
  // 2.0) or a string is an "invalid type".
  const Case cases[] = {
      {"rename_drive_file",
       {{"fileId", "f1"}},
       "invalid args `newName` for command `rename_drive_file`: command rename_drive_file missing "
       "required key newName"},
      // The first failing key answers; later ones are not looked at.
      {"rename_drive_file", json::object(),
       "invalid args `fileId` for command `rename_drive_file`: command rename_drive_file missing "
       "required key fileId"},
      {"rename_drive_file", json::array(),
       "invalid args `fileId` for command `rename_drive_file`: command rename_drive_file missing "
       "required key fileId"},
      {"rename_drive_file",
       {{"fileId", nullptr}, {"newName", "x"}},
       "invalid args `fileId` for command `rename_drive_file`: invalid type: null, expected a "
       "string"},
      {"rename_drive_file",
       {{"fileId", 7}, {"newName", "x"}},
       "invalid args `fileId` for command `rename_drive_file`: invalid type: integer `7`, expected "
       "a string"},
      {"delete_drive_files",
       {{"fileIds", {"a"}}, {"permanent", "yes"}},
       "invalid args `permanent` for command `delete_drive_files`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"delete_drive_files",
       {{"fileIds", {"a"}}, {"permanent", 1}},
       "invalid args `permanent` for command `delete_drive_files`: invalid type: integer `1`, "
       "expected a boolean"},
      {"delete_drive_files",
       {{"fileIds", "a"}, {"permanent", true}},
       "invalid args `fileIds` for command `delete_drive_files`: invalid type: string \"a\", "
       "expected a sequence"},
      {"delete_drive_files",
       {{"fileIds", {"a", 2}}, {"permanent", true}},
       "invalid args `fileIds` for command `delete_drive_files`: invalid type: integer `2`, "
       "expected a string"},
      {"delete_drive_files",
       {{"fileIds", json::object()}, {"permanent", true}},
       "invalid args `fileIds` for command `delete_drive_files`: invalid type: map, expected a "
       "sequence"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"thumbnailLink", 5}, {"mimeType", "m"}},
       "invalid args `thumbnailLink` for command `get_drive_thumbnail`: invalid type: integer "
       "`5`, expected a string"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"mimeType", "m"}, {"size", -1}},
       "invalid args `size` for command `get_drive_thumbnail`: invalid value: integer `-1`, "
       "expected u32"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"mimeType", "m"}, {"size", 4294967296ull}},
       "invalid args `size` for command `get_drive_thumbnail`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"mimeType", "m"}, {"size", 1.5}},
       "invalid args `size` for command `get_drive_thumbnail`: invalid type: floating point "
       "`1.5`, expected u32"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"mimeType", "m"}, {"size", 2.0}},
       "invalid args `size` for command `get_drive_thumbnail`: invalid type: floating point "
       "`2.0`, expected u32"},
      {"get_drive_thumbnail",
       {{"fileId", "f"}, {"mimeType", "m"}, {"size", "64"}},
       "invalid args `size` for command `get_drive_thumbnail`: invalid type: string \"64\", "
       "expected u32"},
      {"restore_drive_files",
       {{"count", 1e20}},
       "invalid args `count` for command `restore_drive_files`: invalid type: floating point "
       "`100000000000000000000.0`, expected u64"},
      {"restore_drive_files",
       {{"count", 1e-7}},
       "invalid args `count` for command `restore_drive_files`: invalid type: floating point "
       "`0.0000001`, expected u64"},
      {"restore_drive_files",
       {{"count", false}},
       "invalid args `count` for command `restore_drive_files`: invalid type: boolean `false`, "
       "expected u64"},
      {"list_local_files",
       {{"path", "a\"b\\c\nd\x01"}, {"showHidden", "no"}},
       "invalid args `showHidden` for command `list_local_files`: invalid type: string \"no\", "
       "expected a boolean"},
      {"list_local_files",
       {{"path", {1}}},
       "invalid args `path` for command `list_local_files`: invalid type: sequence, expected a "
       "string"},
  };
  // The args dump is streamed on failure so the failing case can be told apart from the others
  // with the same command.
  for (const auto& c : cases) {
    auto r = call(d, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(value_of(r), ordered_json(c.expected)) << c.args.dump();
  }
  EXPECT_EQ(bodies, 0) << "no body runs after a decoding failure";
}

TEST_F(DispatcherTest, TextsInErrorsAreQuotedWithEscapes) {
  auto r =
      call(d, "delete_drive_files", {{"fileIds", {"a"}}, {"permanent", "a\"b\\c\nd\x01\xc3\xa9"}});
  EXPECT_EQ(value_of(r), ordered_json("invalid args `permanent` for command `delete_drive_files`: "
                                      "invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\xc3\xa9\", "
                                      "expected a boolean"));
}

// A bytes payload has no keys to read, so the first declared argument (`path`) is the one named in
// the refusal.
TEST_F(DispatcherTest, BytesPayloadIsRefusedForTheFirstKey) {
  auto r = call(d, "list_local_files", json(nullptr), /*bytes=*/true);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(value_of(r), ordered_json("invalid args `path` for command `list_local_files`: command "
                                      "list_local_files expected a value for key path but the IPC "
                                      "call used a bytes payload"));
}

TEST_F(DispatcherTest, OptionalArgumentsAbsentOrNullAreNone) {
  // An optional argument that is missing and one sent as null both decode to nullopt, which this
  // body writes as null.
  for (json args : {json::object(), json{{"path", nullptr}, {"showHidden", nullptr}}}) {
    auto r = call(d, "list_local_files", args);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(value_of(r), ordered_json({{"hidden", nullptr}, {"path", nullptr}}));
  }
  // Keys the command does not declare are ignored rather than refused.
  auto r = call(d, "list_local_files", {{"path", "/tmp"}, {"showHidden", true}, {"extra", 1}});
  ASSERT_TRUE(r.ok) << "unknown keys are ignored";
  EXPECT_EQ(value_of(r), ordered_json({{"hidden", true}, {"path", "/tmp"}}));
  // 4294967295 is the largest u32 and is accepted, whereas 4294967296 in the cases above is
  // refused.
  r = call(d, "get_drive_thumbnail", {{"fileId", "f"}, {"mimeType", "m"}, {"size", 4294967295u}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(value_of(r), ordered_json({{"link", nullptr}, {"size", 4294967295u}}));
}

// An AppError from a body becomes the reply text produced by app_error_to_ipc. The HTTP error's
// detail parts are joined after its message with " — ", and a successful Status is written as
// null.
TEST(DispatcherBodies, ErrorsAnswerTheIpcTextOfTheAppError) {
  Dispatcher d;
  d.add("list_drive_files",
        []() -> Result<json> { return fail(AppError::drive_api(404, "File not found")); });
  d.add("sign_out", []() -> Status {
    return fail(AppError::http(
        HttpError{HttpErrorKind::Connect, "connect failed", {"refused", "os error 111"}}));
  });
  d.add("pause_all", []() -> Status { return {}; });
  auto r = call(d, "list_drive_files");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(value_of(r), ordered_json("Lỗi Google Drive API (404): File not found"));
  r = call(d, "sign_out");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.json, app_error_to_ipc(AppError::http(HttpError{
                        HttpErrorKind::Connect, "connect failed", {"refused", "os error 111"}})));
  EXPECT_EQ(value_of(r), "Lỗi mạng HTTP: connect failed — refused — os error 111");
  r = call(d, "pause_all");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(value_of(r).is_null());
}

// ordered_json keeps insertion order, so "zeta" stays before "alpha", unlike the sorted json
// answer at 434.
TEST(DispatcherBodies, RecordsKeepTheirFieldOrder) {
  Dispatcher d;
  d.add("get_settings", []() -> Result<ordered_json> {
    ordered_json o;
    o["zeta"] = 1;
    o["alpha"] = 2;
    return o;
  });
  auto r = call(d, "get_settings");
  EXPECT_EQ(value_of(r).dump(), R"({"zeta":1,"alpha":2})");
}

// A record written by its field table, as the program's answers are.
struct Pair {
  // Written as "name"; required.
  std::string name;
  // When nullopt, written as "size": null rather than left out (see the "record" case).
  std::optional<std::uint64_t> size;
};

// The table writes Pair answers through this overload. The function-local static builds the field
// table once and returns the same object on every call.
const ::tessavon::json::Record<Pair>& json_record(std::type_identity<Pair>) {
  static const auto record = ::tessavon::json::Record<Pair>("Pair")
                                 .required("name", &Pair::name)
                                 .optional("size", &Pair::size);
  return record;
}

// What a body returns has one meaning: the table writes a record by its
// field table, a std::string always as a JSON string (even when it looks
// like JSON), text marked JsonText as it is, and Status as null.
TEST(DispatcherBodies, TheTableWritesEveryAnswerByWhatTheBodyReturns) {
  Dispatcher d;
  d.add("record", []() -> Result<Pair> { return Pair{"a \"b\"", std::nullopt}; });
  // A lambda returning a plain vector, not Result, is also accepted; every element is written by
  // Pair's field table.
  d.add("records", []() { return std::vector<Pair>{{"x", 1}, {"y", 18446744073709551615u}}; });
  // A std::string is quoted as a JSON string even though its content is JSON, so the reply is a
  // string literal with escaped quotes.
  d.add("text", []() -> Result<std::string> { return std::string(R"({"looks":"like JSON"})"); });
  // JsonText is inserted verbatim, so its content must already be valid JSON.
  d.add("written", []() -> Result<JsonText> { return JsonText{R"({"is":["JSON"]})"}; });
  d.add("count", []() -> Result<std::uint64_t> { return 3; });
  d.add("flag", [] { return true; });
  d.add("nothing", []() -> Status { return {}; });
  d.add("refused",
        []() -> Result<Pair> { return fail(AppError::invalid_input("Tên không hợp lệ.")); });
  struct Case {
    const char* name;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {"record", true, R"({"name":"a \"b\"","size":null})"},
      {"records", true, R"([{"name":"x","size":1},{"name":"y","size":18446744073709551615}])"},
      {"text", true, R"("{\"looks\":\"like JSON\"}")"},
      {"written", true, R"({"is":["JSON"]})"},
      {"count", true, "3"},
      {"flag", true, "true"},
      {"nothing", true, "null"},
      {"refused", false, app_error_to_ipc(AppError::invalid_input("Tên không hợp lệ."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(d, c.name);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.json, c.json);
  }
}

struct Point {
  int x = 0, y = 0;
};

// The reader's error text becomes the reason after the "invalid args" prefix. A missing "y"
// defaults to 0, which is why {"x":3} reads as [3,0].
std::expected<Point, std::string> read_point(const json& v) {
  // invalid_type_text gives texts like "invalid type: integer `3`, expected struct Point" (checked
  // at 675).
  if (!v.is_object()) return std::unexpected(invalid_type_text(v, "struct Point"));
  if (!v.contains("x")) return std::unexpected("missing field `x`");
  return Point{v["x"].get<int>(), v.value("y", 0)};
}

TEST(DispatcherBodies, RecordArgumentsUseTheirOwnReader) {
  Dispatcher d;
  d.add("update_settings", with_args(args::record<Point>("settings", read_point)),
        [](Point p) -> Result<json> {
          return json{p.x, p.y};
        });
  // For an optional record, a null value decodes to nullopt without calling read_point.
  d.add("maybe_point", with_args(args::optional_record<Point>("p", read_point)),
        [](std::optional<Point> p) -> Result<json> { return p ? json(p->x) : json(nullptr); });
  EXPECT_EQ(value_of(call(d, "update_settings", {{"settings", {{"x", 3}}}})), ordered_json({3, 0}));
  EXPECT_EQ(
      value_of(call(d, "update_settings", {{"settings", {{"y", 3}}}})),
      ordered_json("invalid args `settings` for command `update_settings`: missing field `x`"));
  EXPECT_EQ(value_of(call(d, "update_settings", {{"settings", 3}})),
            ordered_json("invalid args `settings` for command `update_settings`: invalid type: "
                         "integer `3`, expected struct Point"));
  EXPECT_EQ(value_of(call(d, "maybe_point", {{"p", nullptr}})), ordered_json(nullptr));
  EXPECT_EQ(value_of(call(d, "maybe_point", {{"p", {{"x", 9}}}})), ordered_json(9));
}

TEST(DispatcherBodies, StateIsTakenAfterTheArguments) {
  struct AppState {
    std::string name;
  };
  // The slot starts empty; until `manage` gives it an object, any command taking it is refused.
  ManagedState<AppState> slot;
  Dispatcher d;
  // `args::state` reads no key from the payload; it hands the body the slot's shared object and is
  // resolved only after every JSON argument decoded.
  d.add("switch_google_account", with_args(args::text("email"), args::state(slot)),
        [](std::string email, std::shared_ptr<AppState> s) -> Result<json> {
          return json(s->name + ":" + email);
        });
  // A decoding failure comes first, then the missing state.
  EXPECT_EQ(value_of(call(d, "switch_google_account")),
            ordered_json("invalid args `email` for command `switch_google_account`: command "
                         "switch_google_account missing required key email"));
  EXPECT_EQ(value_of(call(d, "switch_google_account", {{"email", "a@b"}})),
            ordered_json("state not managed for field `state` on command `switch_google_account`"));
  slot.manage(std::make_shared<AppState>(AppState{"app"}));
  auto r = call(d, "switch_google_account", {{"email", "a@b"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(value_of(r), ordered_json("app:a@b"));
}

// `args::receipt` gives each call a number taken when it is received. Five calls yield 1 through 5
// in hand-over order, even though their bodies may run in any order on separate workers.
TEST(DispatcherBodies, CallsAreNumberedInTheOrderTheyAreReceived) {
  Dispatcher d;
  d.add("cancel_sign_in", Lane::Local, with_args(args::receipt()),
        [](std::uint64_t received) -> Result<std::uint64_t> { return received; });
  // Each body runs on its own worker, in any order; the numbers follow the
  // calls as they were handed over.
  std::vector<std::future<CommandReply>> replies;
  for (int i = 0; i < 5; ++i) {
    auto answered = std::make_shared<std::promise<CommandReply>>();
    replies.push_back(answered->get_future());
    d.invoke("cancel_sign_in", CommandPayload{json::object(), false},
             [answered](CommandReply r) { answered->set_value(std::move(r)); });
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    ASSERT_EQ(replies[i].wait_for(10s), std::future_status::ready);
    EXPECT_EQ(value_of(replies[i].get()), ordered_json(i + 1));
  }
}

// The exception's message must not reach the reply: only a fixed "failed unexpectedly" text naming
// the command is sent, and `call` checks it is sent once.
TEST(DispatcherBodies, AThrowingBodyIsStillAnsweredOnce) {
  Dispatcher d;
  d.add("get_settings", []() -> Result<json> { throw std::runtime_error("secret-value"); });
  auto r = call(d, "get_settings");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(value_of(r), ordered_json("command get_settings failed unexpectedly"));
}

// The second call answers while the first body still blocks on the release, which can only happen
// if the two run on different workers.
TEST(DispatcherConcurrency, CommandsRunConcurrentlyAndAnswerIndependently) {
  Dispatcher d;
  std::promise<void> released;
  auto released_future = released.get_future().share();
  // The first call can only finish after the second one has answered.
  d.add("wait_for_release", [released_future]() -> Result<json> {
    // The bound keeps a dispatcher that serialises calls from blocking forever; this body then
    // answers with an error instead.
    if (released_future.wait_for(10s) != std::future_status::ready)
      return fail(AppError::invalid_input("never released"));
    return json("released");
  });
  d.add("release", []() -> Result<json> { return json("done"); });

  std::promise<CommandReply> first;
  d.invoke("wait_for_release", {}, [&first](CommandReply r) { first.set_value(std::move(r)); });
  auto second = call(d, "release");
  EXPECT_EQ(value_of(second), ordered_json("done"));
  released.set_value();
  auto first_future = first.get_future();
  ASSERT_EQ(first_future.wait_for(10s), std::future_status::ready);
  auto r = first_future.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(value_of(r), ordered_json("released"));
}

// Each body returns true only if both calls were inside at once, so two true answers prove the
// same command ran concurrently.
TEST(DispatcherConcurrency, TwoCallsOfOneCommandOverlap) {
  Dispatcher d;
  std::atomic<int> inside{0};
  std::promise<void> both_inside;
  std::atomic<bool> signalled{false};
  auto both = both_inside.get_future().share();
  d.add("enqueue_uploads", [&]() -> Result<json> {
    // The second entrant sets the promise; the exchange ensures set_value happens at most once
    // even if the counter were read twice.
    if (++inside == 2 && !signalled.exchange(true)) both_inside.set_value();
    const bool overlapped = both.wait_for(10s) == std::future_status::ready;
    return json(overlapped);
  });
  std::promise<CommandReply> a;
  d.invoke("enqueue_uploads", {}, [&a](CommandReply r) { a.set_value(std::move(r)); });
  auto b = call(d, "enqueue_uploads");
  EXPECT_EQ(value_of(b), ordered_json(true));
  auto fa = a.get_future();
  ASSERT_EQ(fa.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(value_of(fa.get()), ordered_json(true));
}

// With a ceiling of 2, the third job stays queued while both workers block on the gate, and no
// third thread is started (thread_count stays 2).
TEST(WorkerPoolTest, JobsBeyondTheCeilingWaitForAFreeWorker) {
  std::promise<void> gate;
  auto open = gate.get_future().share();
  std::atomic<int> done{0};
  std::promise<void> third_ran;
  // Declared last so it is destroyed first: its workers still hold references
  // to the locals above until it has joined them.
  WorkerPool pool(2);
  for (int i = 0; i < 2; ++i)
    pool.post([&] {
      open.wait();
      ++done;
    });
  pool.post([&] { third_ran.set_value(); });
  auto third = third_ran.get_future();
  // 100ms of silence is taken as evidence that the third job has not started.
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(pool.thread_count(), 2u);
  gate.set_value();
  EXPECT_EQ(third.wait_for(10s), std::future_status::ready);
}

// Network and local commands have separate pools: with both network workers blocked and three
// network calls queued behind them, a local command still answers.
TEST(DispatcherLanes, LocalCommandsNeverWaitBehindBusyNetworkWorkers) {
  std::promise<void> gate;
  auto open = gate.get_future().share();
  std::atomic<int> inside{0};
  // Declared after what its workers use, so it is destroyed (joined) first.
  Dispatcher d(/*max_workers=*/2, /*max_local_workers=*/2);
  d.add("list_drive_files", [open, &inside]() -> Result<json> {
    ++inside;
    open.wait();
    return json("listed");
  });
  d.add("get_settings", Lane::Local, []() -> Result<json> { return json("settings"); });

  // More slow network commands than there are network workers.
  std::vector<std::future<CommandReply>> slow;
  for (int i = 0; i < 5; ++i) {
    auto p = std::make_shared<std::promise<CommandReply>>();
    slow.push_back(p->get_future());
    d.invoke("list_drive_files", {}, [p](CommandReply r) { p->set_value(std::move(r)); });
  }
  // Polls until both network workers are inside the blocking body, so the local call below is sent
  // only once the network pool is full.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (inside.load() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(inside.load(), 2);

  auto local = std::make_shared<std::promise<CommandReply>>();
  auto answered = local->get_future();
  d.invoke("get_settings", {}, [local](CommandReply r) { local->set_value(std::move(r)); });
  ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(value_of(answered.get()), ordered_json("settings"));
  EXPECT_EQ(inside.load(), 2);  // the network commands still wait

  gate.set_value();
  for (auto& f : slow) {
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(value_of(f.get()), ordered_json("listed"));
  }
}

TEST(DispatcherLanes, TheLaneGoesWithTheRegistration) {
  Dispatcher d;
  // An unregistered name reports the Network lane by default.
  EXPECT_EQ(d.lane_of("get_settings"), Lane::Network);  // not registered
  d.add("get_settings", Lane::Local, []() -> Result<json> { return json(1); });
  d.add("list_drive_files", with_args(args::text("folderId")),
        [](std::string id) -> Result<json> { return json(id); });
  EXPECT_EQ(d.lane_of("get_settings"), Lane::Local);
  EXPECT_EQ(d.lane_of("list_drive_files"), Lane::Network);
  EXPECT_EQ(d.names_on(Lane::Local), std::vector<std::string>{"get_settings"});
  EXPECT_EQ(value_of(call(d, "get_settings")), ordered_json(1));

  // A second registration replaces the first, lane included.
  d.add("get_settings", []() -> Result<json> { return json(2); });
  EXPECT_EQ(d.lane_of("get_settings"), Lane::Network);
  EXPECT_TRUE(d.names_on(Lane::Local).empty());
  EXPECT_EQ(value_of(call(d, "get_settings")), ordered_json(2));
}

}  // namespace
}  // namespace tessavon

namespace tessavon {
namespace {

// What a registration declares travels with it: the scope, and which
// arguments name local paths (one, a list, or fields of a record), while
// the local path arguments decode as the texts they are.
TEST(DispatcherDeclarations, ScopeAndLocalPathsGoWithTheRegistration) {
  // Registering only a Scope leaves remote access at Remote::Served (881); `Access` sets both at
  // once, as for "peek".
  Dispatcher d;
  d.add("pack", Lane::Network, Scope::Control,
        with_args(args::local_path_list("paths", PathUse::Source),
                  args::optional_local_path("localDir", PathUse::Target),
                  args::local_path("parentPath", PathUse::Shown), args::text("name"),
                  args::record<Point>("settings", read_point,
                                      args::local_path_fields({"x"}, PathUse::Target))),
        [](std::vector<std::string> paths, std::optional<std::string> dir, std::string parent,
           std::string name, Point p) -> Result<json> {
          return json{paths, dir.value_or("-"), parent, name, p.x};
        });
  d.add("peek", Lane::Local, Access{Scope::Read, Remote::Refused},
        []() -> Result<json> { return json(1); });
  d.add("unscoped", []() -> Result<json> { return json(2); });

  const auto pack = d.info("pack");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->scope, Scope::Control);
  EXPECT_EQ(pack->remote, Remote::Served);
  const std::vector<ArgumentInfo> expected = {
      {"paths", false, LocalPath::List, {}, std::nullopt, PathUse::Source},
      {"localDir", true, LocalPath::One, {}, std::nullopt, PathUse::Target},
      {"parentPath", false, LocalPath::One, {}, std::nullopt, PathUse::Shown},
      {"name", false, LocalPath::None, {}},
      {"settings", false, LocalPath::None, {"x"}, std::nullopt, PathUse::Target},
  };
  EXPECT_EQ(pack->arguments, expected);
  EXPECT_EQ(d.info("peek")->scope, Scope::Read);
  EXPECT_EQ(d.info("peek")->remote, Remote::Refused);
  EXPECT_EQ(d.info("peek")->lane, Lane::Local);
  // A command registered without a scope reports nullopt rather than a default scope.
  EXPECT_EQ(d.info("unscoped")->scope, std::nullopt);
  EXPECT_EQ(d.info("missing"), std::nullopt);
  // The catalog holds one entry per registered name: pack, peek and unscoped.
  EXPECT_EQ(d.catalog().size(), 3u);

  // Local path arguments decode like their plain counterparts: the list as strings, and the absent
  // optional `localDir` as nullopt (written "-").
  EXPECT_EQ(value_of(call(d, "pack",
                          {{"paths", {"/a", "/b"}},
                           {"parentPath", "/p"},
                           {"name", "n"},
                           {"settings", {{"x", 4}}}})),
            ordered_json({{"/a", "/b"}, "-", "/p", "n", 4}));
  // A single string where a path list is declared is refused as a type error, like any text list.
  EXPECT_EQ(value_of(call(d, "pack", {{"paths", "/a"}})),
            ordered_json("invalid args `paths` for command `pack`: invalid type: string \"/a\", "
                         "expected a sequence"));
}

// The table's argument check sees every call of a command that declares a
// local path, before its arguments are decoded, and its error is the
// answer; a command without a path argument never reaches it.
TEST(DispatcherDeclarations, TheArgumentCheckAnswersForCommandsWithPathsOnly) {
  Dispatcher d;
  std::atomic<int> ran{0};
  d.add("write_to", Lane::Local, Scope::Control,
        with_args(args::local_path("dir", PathUse::Target)), [&ran](std::string) -> Status {
          ++ran;
          return {};
        });
  d.add("plain", Lane::Local, Scope::Control, with_args(args::text("dir")),
        [&ran](std::string) -> Status {
          ++ran;
          return {};
        });
  std::atomic<int> checked{0};
  // The check receives the command's declared info and its raw JSON arguments; a failing Status
  // becomes the reply and the body never runs.
  d.set_argument_check([&checked](const CommandInfo& command, const json& args) -> Status {
    ++checked;
    // `front()` is the first declared argument; this check is reached only for `write_to`, whose
    // only argument is the Target path `dir`.
    if (command.arguments.front().path_use == PathUse::Target && args.value("dir", "") == "/no")
      return fail(AppError::invalid_input("refused"));
    return {};
  });
  const CommandReply refused = call(d, "write_to", {{"dir", "/no"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("refused"), std::string::npos) << refused.json;
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(call(d, "write_to", {{"dir", "/yes"}}).ok);
  // `plain` declares `dir` as ordinary text, so the check never sees it and even "/no" runs.
  EXPECT_TRUE(call(d, "plain", {{"dir", "/no"}}).ok);
  EXPECT_EQ(ran, 2);
  // Only the two `write_to` calls reached the check: once refused, once allowed.
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace tessavon
