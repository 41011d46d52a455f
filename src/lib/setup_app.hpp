// Start-up of the back end, shared by the window, the headless bridge and the
// tests: the data folders, the database, the settings, the HTTP client pool,
// the token store, the Drive client and the transfer engine, then the
// application state that the commands take. Nothing here needs a display.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_sink.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "engine/events.hpp"
#include "http_client/root_certificates.hpp"
#include "lib/transfer_workers.hpp"
#include "platform/credential_store.hpp"
#include "platform/keep_awake.hpp"
#include "platform/known_folders.hpp"
#include "platform/opener.hpp"

namespace tessavon {

inline constexpr std::string_view kDataDirUnresolvedText =
    "Không xác định được thư mục app_data_dir";
inline constexpr std::string_view kThumbsFolderName = "thumbs";
inline constexpr std::string_view kGoogleOAuthAuthUrl =
    "https://accounts.google.com/o/oauth2/v2/auth";

// Everything start-up takes from outside. Empty members get the product's
// own: the XDG data folder, Google's addresses, the Secret Service, the
// system clock, the desktop opener, the workers of this build. Without
// `keep_awake` and `set_tooltip` nothing is asked of the desktop.
// What the start does with the tasks the engine's last stop interrupted
// (paused by the restart): keep them held, go on with them when the
// resumeOnStart setting is on, or always go on with them.
enum class InterruptedTasks { Held, BySetting, Resume };

struct SetupOptions {
  // The application data folder; empty: resolved from `folders`.
  std::filesystem::path data_dir;
  std::optional<FolderEnv> folders;  // nullopt: the process environment
  std::string drive_api_base;
  std::string upload_base;
  std::string oauth_token_url;
  std::string oauth_auth_url;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Clock> clock;
  // Required: where the engine's events go.
  std::shared_ptr<EventSink> events;
  // The tray tooltip; empty when there is no tray.
  TooltipSetter set_tooltip;
  std::shared_ptr<KeepAwake> keep_awake;
  std::shared_ptr<Opener> opener;
  // Where SSL_CERT_FILE / CURL_CA_BUNDLE are read from.
  http::EnvLookup env = http::process_env;
  std::optional<TransferWorkers> workers;
  // The window's start by default; the daemon resumes them.
  InterruptedTasks interrupted = InterruptedTasks::BySetting;
};

// The desktop session's services every front end that hosts the engine
// uses: the Secret Service for tokens, D-Bus to keep the machine awake, and
// the desktop's opener for files and addresses.
void use_desktop_services(SetupOptions& options);

// Runs start-up in order and registers the state in `slot`; the engine's
// scheduler and statistics ticker are running when it returns. The error is
// the display text of the step that failed; later steps have not run, and
// folders and the database file already made stay on disk.
std::expected<std::shared_ptr<AppState>, std::string> setup_app(SetupOptions options,
                                                                ManagedState<AppState>& slot);

// A data folder that belongs to another user: "{folder} ... {owner} ... {us}".
inline constexpr const char* kForeignDataDirText =
    "Thư mục dữ liệu {} thuộc về người dùng khác (uid {}), không phải người dùng hiện tại (uid "
    "{}).";

// Opens `dir` without following a link, requires the current user as its
// owner and narrows its mode to 0700. The error names the folder.
std::expected<void, std::string> secure_private_dir(const std::filesystem::path& dir);

// Lets a write past the file-size limit fail with EFBIG instead of ending the
// process with SIGXFSZ. Start-up calls it.
void ignore_file_size_signal();

// The application data folder: the given one, else the XDG one (never the
// current folder); created with its missing ancestors, mode 0700. The window
// calls it before anything else writes there (the web view keeps its own
// storage inside); start-up calls it again, which then changes nothing.
std::expected<std::filesystem::path, std::string> prepare_data_dir(const SetupOptions& options);
// The same for `data_dir` (empty: the XDG one, from `folders` or else the
// process environment), for a caller that starts no engine itself.
std::expected<std::filesystem::path, std::string> prepare_data_dir(
    const std::filesystem::path& data_dir, const std::optional<FolderEnv>& folders = std::nullopt);

// Creates `dir` and its missing ancestors with mode 0700. The error is the
// system's text, "File exists (os error 17)" when a file stands in the way.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

}  // namespace tessavon
