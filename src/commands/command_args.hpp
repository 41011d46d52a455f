// Argument decoding for commands. A command's arguments arrive as one JSON
// object and are read by key, in the order the command declares them; the
// first argument that does not fit answers the call with
//   invalid args `{key}` for command `{name}`: {error}
// where {error} says which key is missing or why the value does not fit,
// worded as the interface has always received it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessavon {

// The arguments of one invocation: a JSON value (normally an object), or a
// raw byte payload, which no command accepts.
struct CommandPayload {
  nlohmann::json args = nlohmann::json::object();
  bool bytes = false;
  // Asked to stop once the caller has gone (a door whose client hung up):
  // long work reads it through args::caller_gone and ends early.
  std::stop_token stop = {};
};

// What a decoder sees of an invocation.
struct CommandCall {
  std::string_view name;
  const CommandPayload& payload;
  // Counts the calls in the order the dispatcher received them (from 1):
  // commands on different workers can start in another order, and one that
  // undoes another (a cancel) applies to the calls received before it.
  std::uint64_t received = 0;
};

// Whether an argument names paths on this machine's disk, and how many: a
// door that keeps callers to some folders (the HTTP listener's upload roots)
// checks exactly the arguments declared so.
enum class LocalPath { None, One, List };

// What a command does with a local path it is given; every path argument
// declares one. The data folder (the tokens, the database, daemon.conf) is
// never a source nor a target, whatever door the call came through.
enum class PathUse {
  // Read with everything below it (uploaded, zipped, synced, paired): the
  // data folder, anything in it and any folder holding it are refused.
  Source,
  // Only looked at (listed, a picture shown, shown in the file manager): the
  // data folder and anything in it are refused.
  Shown,
  // Written into (a download's folder, a new folder's parent, where an
  // archive is kept): the data folder and anything in it are refused.
  Target,
};

// One declared argument: how to produce a T from the call, or the whole
// error text that answers the call. `key` names the argument in the call's
// object (empty for what the call does not carry: the state, the receipt),
// `optional` whether it may be absent or null. `local_path` and, for a
// record, `local_path_fields` say which of it names local paths.
template <typename T>
struct Arg {
  using value_type = T;
  std::function<std::expected<T, std::string>(const CommandCall&)> decode;
  std::string key;
  bool optional = false;
  LocalPath local_path = LocalPath::None;
  std::vector<std::string> local_path_fields;
  // What the command does with the path (or the record's path fields).
  std::optional<PathUse> path_use;
  // The value a call from another machine carries whatever it sent (a door
  // that serves remote callers puts it in before the call runs): what such
  // a caller may never choose, such as a browser opened on the server.
  std::optional<nlohmann::json> remote_value;
};

// The fields of a record argument that hold local paths (texts), all used
// the same way.
struct LocalPathFields {
  std::vector<std::string> names;
  PathUse use = PathUse::Target;
};

// Reads a record argument from its JSON value; the error is the description
// that follows "invalid args `{key}` for command `{name}`: ".
template <typename T>
using RecordReader = std::function<std::expected<T, std::string>(const nlohmann::json&)>;

// Texts of the decoding errors. Record readers use the last two so that
// their errors read like every other argument's.
std::string invalid_args_text(std::string_view name, std::string_view key, std::string_view error);
std::string missing_key_text(std::string_view name, std::string_view key);
std::string bytes_payload_text(std::string_view name, std::string_view key);
// "invalid type: {what the value is}, expected {expected}"
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);
// "invalid value: {what the value is}, expected {expected}"
std::string invalid_value_text(const nlohmann::json& value, std::string_view expected);

namespace detail {

// Looks `key` up and hands a present, non-null value to `read`. Absent or
// null: `none` for an optional argument, the missing-key error otherwise.
template <typename T>
Arg<T> keyed(std::string key, bool optional,
             std::function<std::expected<T, std::string>(const nlohmann::json&)> read,
             std::function<T()> none) {
  Arg<T> arg{nullptr, key, optional};
  arg.decode = [key = std::move(key), optional, read = std::move(read),
                none = std::move(none)](const CommandCall& call) -> std::expected<T, std::string> {
    if (call.payload.bytes)
      return std::unexpected(invalid_args_text(call.name, key, bytes_payload_text(call.name, key)));
    const nlohmann::json& args = call.payload.args;
    const nlohmann::json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(key);
      if (it != args.end()) value = &*it;
    }
    if (value == nullptr || (optional && value->is_null())) {
      if (optional) return none();
      return std::unexpected(invalid_args_text(call.name, key, missing_key_text(call.name, key)));
    }
    auto result = read(*value);
    if (!result) return std::unexpected(invalid_args_text(call.name, key, result.error()));
    return result;
  };
  return arg;
}

std::expected<std::string, std::string> read_text(const nlohmann::json& v);
std::expected<bool, std::string> read_bool(const nlohmann::json& v);
std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::json& v, std::uint64_t max,
                                                        std::string_view type_name);
std::expected<std::vector<std::string>, std::string> read_text_list(const nlohmann::json& v);
// A Drive item's id, trimmed; a bad one fails with the whole answer text
// (see args::drive_id).
std::expected<std::string, std::string> checked_drive_id(std::string_view id);

template <typename T>
std::expected<std::optional<T>, std::string> lift(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

template <typename U>
constexpr std::string_view unsigned_name() {
  if constexpr (std::is_same_v<U, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<U, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<U, std::uint32_t>)
    return "u32";
  else
    return "u64";
}

}  // namespace detail

// The state that some commands take besides their arguments. It is set once,
// by start-up, and read by commands from any thread.
template <typename T>
class ManagedState {
 public:
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> state_;
};

namespace args {

// A required text.
inline Arg<std::string> text(std::string key) {
  return detail::keyed<std::string>(std::move(key), false, detail::read_text, nullptr);
}
// A text or null; absent and null are both none.
inline Arg<std::optional<std::string>> optional_text(std::string key) {
  return detail::keyed<std::optional<std::string>>(
      std::move(key), true,
      [](const nlohmann::json& v) -> std::expected<std::optional<std::string>, std::string> {
        return detail::lift(detail::read_text(v));
      },
      [] { return std::optional<std::string>{}; });
}
inline Arg<bool> boolean(std::string key) {
  return detail::keyed<bool>(std::move(key), false, detail::read_bool, nullptr);
}
inline Arg<std::optional<bool>> optional_boolean(std::string key) {
  return detail::keyed<std::optional<bool>>(
      std::move(key), true,
      [](const nlohmann::json& v) -> std::expected<std::optional<bool>, std::string> {
        return detail::lift(detail::read_bool(v));
      },
      [] { return std::optional<bool>{}; });
}
// Where the call stands in the order of receipt (CommandCall::received); it
// reads no argument.
inline Arg<std::uint64_t> receipt() {
  return Arg<std::uint64_t>{
      [](const CommandCall& call) -> std::expected<std::uint64_t, std::string> {
        return call.received;
      }};
}
// An unsigned integer of type U (u8 to u64): a negative or too large value is
// refused as an invalid value, a fraction or any other JSON type as an
// invalid type.
template <typename U = std::uint64_t>
requires std::is_unsigned_v<U> &&
    (!std::is_same_v<U, bool>)Arg<U> unsigned_integer(std::string key) {
  return detail::keyed<U>(
      std::move(key), false,
      [](const nlohmann::json& v) -> std::expected<U, std::string> {
        auto n =
            detail::read_unsigned(v, std::numeric_limits<U>::max(), detail::unsigned_name<U>());
        if (!n) return std::unexpected(std::move(n).error());
        return static_cast<U>(*n);
      },
      nullptr);
}
// The same, or none when absent or null.
template <typename U = std::uint64_t>
requires std::is_unsigned_v<U> &&
    (!std::is_same_v<U, bool>)Arg<std::optional<U>> optional_unsigned(std::string key) {
  return detail::keyed<std::optional<U>>(
      std::move(key), true,
      [](const nlohmann::json& v) -> std::expected<std::optional<U>, std::string> {
        auto n =
            detail::read_unsigned(v, std::numeric_limits<U>::max(), detail::unsigned_name<U>());
        if (!n) return std::unexpected(std::move(n).error());
        return std::optional<U>(static_cast<U>(*n));
      },
      [] { return std::optional<U>{}; });
}
inline Arg<std::vector<std::string>> text_list(std::string key) {
  return detail::keyed<std::vector<std::string>>(std::move(key), false, detail::read_text_list,
                                                 nullptr);
}
// The id of a Drive file or folder the command acts on, read as a text, then
// trimmed and checked once, here, before the command runs: Drive's alphabet,
// at most 128 bytes, and none of the names the interface gives its special
// places ("root", "trash", ...). A bad id answers the call with its own text
// ("ID tệp Google Drive không hợp lệ." or "ID Google Drive không hợp lệ: …"),
// and in a list it stops the call before any id is acted on.
inline Arg<std::string> drive_id(std::string key) {
  auto arg = text(std::move(key));
  arg.decode = [read = std::move(arg.decode)](
                   const CommandCall& call) -> std::expected<std::string, std::string> {
    auto raw = read(call);
    if (!raw) return raw;
    return detail::checked_drive_id(*raw);
  };
  return arg;
}
inline Arg<std::vector<std::string>> drive_id_list(std::string key) {
  auto arg = text_list(std::move(key));
  arg.decode =
      [read = std::move(arg.decode)](
          const CommandCall& call) -> std::expected<std::vector<std::string>, std::string> {
    auto raw = read(call);
    if (!raw) return raw;
    std::vector<std::string> ids;
    ids.reserve(raw->size());
    for (const auto& id : *raw) {
      auto checked = detail::checked_drive_id(id);
      if (!checked) return std::unexpected(std::move(checked).error());
      ids.push_back(std::move(*checked));
    }
    return ids;
  };
  return arg;
}
// A path on this machine, read as a text, and what the command does with
// it; the declaration is what the data folder's check and the listener's
// path gate walk, so every argument naming a local file or folder is
// declared with one of these three.
inline Arg<std::string> local_path(std::string key, PathUse use) {
  auto arg = text(std::move(key));
  arg.local_path = LocalPath::One;
  arg.path_use = use;
  return arg;
}
inline Arg<std::optional<std::string>> optional_local_path(std::string key, PathUse use) {
  auto arg = optional_text(std::move(key));
  arg.local_path = LocalPath::One;
  arg.path_use = use;
  return arg;
}
inline Arg<std::vector<std::string>> local_path_list(std::string key, PathUse use) {
  auto arg = text_list(std::move(key));
  arg.local_path = LocalPath::List;
  arg.path_use = use;
  return arg;
}
// The same argument, set to `value` for every remote caller (Arg::remote_value).
template <typename T>
Arg<T> forced_for_remote(Arg<T> arg, nlohmann::json value) {
  arg.remote_value = std::move(value);
  return arg;
}
inline LocalPathFields local_path_fields(std::vector<std::string> names, PathUse use) {
  return LocalPathFields{std::move(names), use};
}
// A record read by its own reader.
template <typename T>
Arg<T> record(std::string key, RecordReader<T> reader) {
  return detail::keyed<T>(std::move(key), false, std::move(reader), nullptr);
}
// The same for a record some of whose fields are local paths.
template <typename T>
Arg<T> record(std::string key, RecordReader<T> reader, LocalPathFields paths) {
  auto arg = record<T>(std::move(key), std::move(reader));
  arg.local_path_fields = std::move(paths.names);
  arg.path_use = paths.use;
  return arg;
}
template <typename T>
Arg<std::optional<T>> optional_record(std::string key, RecordReader<T> reader) {
  return detail::keyed<std::optional<T>>(
      std::move(key), true,
      [reader = std::move(reader)](const nlohmann::json& v)
          -> std::expected<std::optional<T>, std::string> { return detail::lift(reader(v)); },
      [] { return std::optional<T>{}; });
}
// The managed state, taken after the arguments before it. Unset state answers
// the call with an error and the body does not run. `slot` must outlive the
// dispatcher.
template <typename T>
Arg<std::shared_ptr<T>> state(const ManagedState<T>& slot) {
  return Arg<std::shared_ptr<T>>{
      [&slot](const CommandCall& call) -> std::expected<std::shared_ptr<T>, std::string> {
        auto s = slot.get();
        if (!s) {
          return std::unexpected("state not managed for field `state` on command `" +
                                 std::string(call.name) + "`");
        }
        return s;
      }};
}

// Whether the caller has gone: the call's stop token, not an argument of
// the call.
inline Arg<std::stop_token> caller_gone() {
  return Arg<std::stop_token>{
      [](const CommandCall& call) -> std::expected<std::stop_token, std::string> {
        return call.payload.stop;
      }};
}

}  // namespace args
}  // namespace tessavon
