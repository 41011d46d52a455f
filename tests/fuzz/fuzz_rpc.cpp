// The engine socket's request reader: the bytes a client sends, cut into
// lines under the line bound, each read as a JSON-RPC request or answered
// with an error. The first input byte picks where the bytes are split into
// two reads, as a socket may deliver them.
//
// Each read is handed to the reader as the socket loop does: the part up to
// its last "\n", then the unfinished rest.
//
// Properties: the reader refuses input only when a line passes the bound;
// what it counts as unfinished is the input after its last "\n"; once every
// line is taken it holds only that, in storage no larger than it keeps for
// any client or four times what it holds;
// every line gives a request or a fault; every answer line the engine would
// write for it is one JSON object with "jsonrpc" "2.0" and the request's id;
// a request's params are an object.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "lib/socket/rpc_wire.hpp"

namespace {

using namespace tessavon;

constexpr std::size_t kFuzzMaxLine = 4096;

// The longest line in `text`, the unfinished tail included.
std::size_t longest_line(std::string_view text) {
  std::size_t longest = 0;
  while (true) {
    const auto end = text.find('\n');
    longest = std::max(longest, end == std::string_view::npos ? text.size() : end);
    if (end == std::string_view::npos) return longest;
    text.remove_prefix(end + 1);
  }
}

// Hands one read to the reader in the two steps of the socket loop.
bool take_read(RpcLineReader& reader, std::string_view read) {
  const auto last_end = read.rfind('\n');
  const std::size_t ended = last_end == std::string_view::npos ? 0 : last_end + 1;
  if (ended > 0 && !reader.append(read.substr(0, ended))) return false;
  if (ended > 0) TESSAVON_FUZZ_CHECK(reader.open_bytes() == 0);
  return reader.append(read.substr(ended));
}

std::size_t unfinished_tail(std::string_view text) {
  const auto last_end = text.rfind('\n');
  return last_end == std::string_view::npos ? text.size() : text.size() - last_end - 1;
}

nlohmann::json parse_answer(const std::string& line) {
  TESSAVON_FUZZ_CHECK(!line.empty() && line.back() == '\n');
  auto answer = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  TESSAVON_FUZZ_CHECK(answer.is_object());
  TESSAVON_FUZZ_CHECK(answer["jsonrpc"] == "2.0");
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = data[0] % (all.size() + 1);

  RpcLineReader reader(kFuzzMaxLine);
  const bool first = take_read(reader, all.substr(0, split));
  const bool accepted = first && take_read(reader, all.substr(split));
  if (first) TESSAVON_FUZZ_CHECK(accepted == (longest_line(all) <= kFuzzMaxLine));
  if (accepted) TESSAVON_FUZZ_CHECK(reader.open_bytes() == unfinished_tail(all));

  while (auto line = reader.next_line()) {
    TESSAVON_FUZZ_CHECK(line->size() <= kFuzzMaxLine);
    auto parsed = parse_rpc_request(*line);
    if (const auto* fault = std::get_if<RpcFault>(&parsed)) {
      auto answer = parse_answer(rpc_error_line(fault->id_json, fault->code, fault->message));
      TESSAVON_FUZZ_CHECK(answer["error"]["code"] == fault->code);
      TESSAVON_FUZZ_CHECK(answer["error"]["message"].is_string());
      continue;
    }
    const auto& request = std::get<RpcRequest>(parsed);
    TESSAVON_FUZZ_CHECK(request.params.is_object());
    if (!request.id_json) continue;  // a notification is not answered
    TESSAVON_FUZZ_CHECK(request.id_json->size() <= kMaxRpcId);
    const auto id = nlohmann::json::parse(*request.id_json, nullptr, false);
    TESSAVON_FUZZ_CHECK(id.is_string() || id.is_number() || id.is_null());
    auto answer = parse_answer(rpc_result_line(*request.id_json, "null"));
    TESSAVON_FUZZ_CHECK(answer["id"] == id);
    auto failed = parse_answer(rpc_reply_line(*request.id_json, CommandReply::failure(*line)));
    TESSAVON_FUZZ_CHECK(failed["error"]["code"] == kRpcCommandFailed);
  }
  if (accepted) {
    TESSAVON_FUZZ_CHECK(reader.buffered() == reader.open_bytes());
    TESSAVON_FUZZ_CHECK(reader.storage() <=
                        std::max(RpcLineReader::kKeptStorage, 4 * reader.buffered()));
  }
  return 0;
}
