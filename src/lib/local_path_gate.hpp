// What a caller of the engine's HTTP listener may name on this machine's
// disk: only paths inside the folders the owner gave (`--upload-root`). A
// remote control that may read or write any path is a shell (upload
// ~/.ssh to a Drive, download into ~/.config/autostart); this gate keeps
// the listener to the owner's folders. The socket and the window are the
// owner's own and are not gated.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessavon {

class LocalPathGate {
 public:
  // Roots that do not exist are left out (and logged).
  explicit LocalPathGate(const std::vector<std::filesystem::path>& roots);

  const std::vector<std::filesystem::path>& roots() const { return roots_; }

  // Whether `path` (absolute) lies inside a root once its links and ".."
  // are resolved.
  bool inside(std::string_view path) const;

  // Checks a call's local paths before it runs: nullopt lets it run, else
  // the refusal's text. A missing folder of list_local_files becomes the
  // first root. `current_download_dir` is the settings' folder now (an
  // update_settings that keeps it is not refused for it).
  std::optional<std::string> check(std::string_view method, nlohmann::json& params,
                                   const std::optional<std::string>& current_download_dir) const;

  // Whether `method` names local paths the gate looks at in update_settings
  // (the caller then reads the current settings first).
  static bool needs_current_settings(std::string_view method) {
    return method == "update_settings";
  }

 private:
  std::vector<std::filesystem::path> roots_;  // canonical
};

}  // namespace tessavon
