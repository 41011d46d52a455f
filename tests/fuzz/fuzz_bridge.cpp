// The bridge's request lines and the command argument decoders behind them.
// Every command of the real command table is registered, with the
// application state left unset: each request is decoded in full (the state
// is the last argument the other commands take), then answered with an
// error, and no command body runs, so nothing is written anywhere.
//
// Properties: every answer line is one JSON object with the request's "id"
// and exactly one of "ok" and "err", and every request line gets one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "fuzz_check.hpp"
#include "lib/bridge/bridge_loop.hpp"

namespace {

using namespace tessavon;

Dispatcher& dispatcher() {
  static ManagedState<AppState> state;  // never managed
  static Dispatcher* d = [] {
    auto* made = new Dispatcher(8);
    register_commands(*made, state);
    // The local-file commands need no state, so their bodies would run on
    // the fuzzer's paths (create folders, open a file manager): the same
    // arguments, decoded the same way, with bodies that do nothing.
    made->add("list_local_files",
              with_args(args::optional_text("path"), args::optional_boolean("showHidden")),
              [](std::optional<std::string>, std::optional<bool>) -> Status { return {}; });
    made->add("create_local_folder", with_args(args::text("parentPath"), args::text("name")),
              [](std::string, std::string) -> Status { return {}; });
    made->add("get_local_image_preview", with_args(args::text("path")),
              [](std::string) -> Status { return {}; });
    made->add("reveal_in_folder", with_args(args::text("path")),
              [](std::string) -> Status { return {}; });
    return made;
  }();
  return *d;
}

// The lines the loop answers: not blank once a trailing CR is dropped.
std::size_t request_lines(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) ++count;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  std::ostringstream out;
  {
    BridgeLoop loop(dispatcher(), out);
    loop.run(in);
  }
  std::istringstream answers(out.str());
  std::size_t count = 0;
  for (std::string line; std::getline(answers, line);) {
    const auto answer = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    TESSAVON_FUZZ_CHECK(answer.is_object());
    TESSAVON_FUZZ_CHECK(answer.contains("id"));
    TESSAVON_FUZZ_CHECK(answer.contains("ok") != answer.contains("err"));
    ++count;
  }
  TESSAVON_FUZZ_CHECK(count == request_lines(text));
  return 0;
}
