// What a caller of the engine's HTTP listener may name on this machine's
// disk: only paths inside the folders the owner gave (`--upload-root`). A
// remote control that may read or write any path is a shell (upload
// ~/.ssh to a Drive, download into ~/.config/autostart); this gate keeps
// the listener to the owner's folders. Which arguments name paths is what
// each command declares at its registration (args::local_path and its kin,
// a record's local path fields); the gate walks those declarations, so a
// path argument added to the table is checked without a word here. The
// socket and the window are the owner's own and are not gated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"

namespace tessavon {

class LocalPathGate {
 public:
  // Roots that do not exist are left out (and logged).
  explicit LocalPathGate(const std::vector<std::filesystem::path>& roots);

  const std::vector<std::filesystem::path>& roots() const { return roots_; }

  // Whether `path` (absolute) lies inside a root once its links and ".."
  // are resolved.
  bool inside(std::string_view path) const;

  // Checks the declared local paths of a call of `command` before it runs:
  // nullopt lets it run, else the refusal's text. A command declared
  // answered with the picker's roots (Remote::PickerRoots) gets the first
  // root for a missing folder; one declared Remote::Refused is refused. A record with local path
  // fields is the settings: a field left at its value in `current_settings`
  // (the settings now in force, or null) is not refused, so a browser can
  // change the other settings while the owner's download folder lies
  // outside the roots.
  std::optional<std::string> check(const CommandInfo& command, nlohmann::json& params,
                                   const nlohmann::json& current_settings) const;

  // Whether a call of `command` is checked against the settings now in
  // force (the caller then reads them first).
  static bool needs_current_settings(const CommandInfo& command);

 private:
  std::vector<std::filesystem::path> roots_;  // canonical
};

}  // namespace tessavon
