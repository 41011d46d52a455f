#include "lib/cli/engine_link.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/systemd_unit.hpp"
#include "lib/setup_app.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/known_folders.hpp"

extern char** environ;

namespace tessavon::cli {

namespace {

using namespace std::chrono_literals;

// How long a started engine may take to open its socket (its start-up
// reads the whole queue from the database).
constexpr auto kStartLimit = 60s;

std::string no_engine_text(const std::filesystem::path& data_dir) {
  return fmt::format("Không có dịch vụ Tessavon nào đang chạy cho thư mục dữ liệu {}.",
                     data_dir.string());
}

// Starts `tessavon daemon` for the data folder, detached from our terminal
// and session; its log goes to engine.log in the data folder.
std::expected<pid_t, std::string> start_daemon(const GlobalOptions& options,
                                               const std::filesystem::path& data_dir) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  GlobalOptions resolved = options;
  resolved.data_dir = data_dir;
  std::vector<std::string> args = {self.string(), "daemon"};
  for (auto& a : engine_arguments(resolved)) args.push_back(std::move(a));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string log = (data_dir / "engine.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(os_error_text(rc));
  return pid;
}

// Whether `data_dir` is the folder the unit serves: the user's own, which
// it runs without --data-dir for.
bool is_users_own_folder(const std::filesystem::path& data_dir) {
  auto own = app_data_dir();
  std::error_code ec;
  return own && (*own == data_dir || std::filesystem::equivalent(*own, data_dir, ec));
}

}  // namespace

std::expected<std::filesystem::path, std::string> data_dir_of(const GlobalOptions& options) {
  if (!options.data_dir.empty()) return options.data_dir;
  auto dir = app_data_dir();
  if (!dir) return std::unexpected(std::string(kDataDirUnresolvedText));
  return *dir;
}

std::expected<std::unique_ptr<EngineConnection>, LinkFailure> link_engine(
    const GlobalOptions& options, StartPolicy policy, EngineConnectionHandlers handlers) {
  auto data_dir = data_dir_of(options);
  if (!data_dir) return std::unexpected(LinkFailure{kExitError, data_dir.error()});
  const auto found = engine_socket_path(*data_dir);
  if (!found) return std::unexpected(LinkFailure{kExitError, found.error()});
  const auto& socket = *found;
  if (auto linked = EngineConnection::connect(socket, handlers)) return std::move(*linked);
  if (policy == StartPolicy::Never || options.no_start)
    return std::unexpected(LinkFailure{kExitNoEngine, no_engine_text(*data_dir)});

  if (auto made = prepare_data_dir(*data_dir); !made)
    return std::unexpected(LinkFailure{kExitError, made.error()});
  // The user's own folder belongs to the systemd unit when it is enabled:
  // a daemon started here would hold the folder and make the unit fail.
  std::optional<pid_t> started;
  if (is_users_own_folder(*data_dir) && user_unit_enabled()) {
    if (auto unit = start_user_unit(); !unit)
      return std::unexpected(LinkFailure{
          kExitNoEngine, fmt::format("Không khởi động được dịch vụ Tessavon: {}", unit.error())});
    std::fprintf(stderr,
                 "tessavon: đã khởi động dịch vụ systemd %s (systemctl --user start) cho thư mục "
                 "dữ liệu %s\n",
                 std::string(kUserUnitName).c_str(), data_dir->c_str());
  } else {
    auto spawned = start_daemon(options, *data_dir);
    if (!spawned)
      return std::unexpected(LinkFailure{kExitNoEngine, fmt::format("Không khởi động được dịch "
                                                                    "vụ Tessavon: {}",
                                                                    spawned.error())});
    started = *spawned;
    std::fprintf(stderr,
                 "tessavon: đã khởi động dịch vụ chạy nền (pid %d) cho thư mục dữ liệu %s\n",
                 static_cast<int>(*started), data_dir->c_str());
  }
  // Another command line may have started one at the same moment: whichever
  // engine took the folder's lock is the one to connect to, so the wait is
  // for the socket, not for our own child.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  bool child_running = started.has_value();
  for (auto pause = 5ms;; pause = std::min(pause * 2, 100ms)) {
    if (auto linked = EngineConnection::connect(socket, handlers)) return std::move(*linked);
    if (child_running) {
      int status = 0;
      if (::waitpid(*started, &status, WNOHANG) == *started) child_running = false;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(pause);
  }
  return std::unexpected(
      LinkFailure{kExitNoEngine, fmt::format("Dịch vụ Tessavon không mở kết nối; xem {}",
                                             (*data_dir / "engine.log").string())});
}

}  // namespace tessavon::cli
