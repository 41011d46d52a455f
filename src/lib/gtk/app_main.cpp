// The desktop application: the window with its web interface, the tray, and
// the back end behind them.
//
//   tessavon [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]
//            [--oauth-token-url URL] [--oauth-auth-url URL]

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <string>

#include "base/logging.hpp"
#include "lib/app/app_config.hpp"
#include "lib/command_line.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/engine_host.hpp"
#include "lib/gtk/app_shell.hpp"
#include "lib/gtk/web_renderer.hpp"
#include "lib/large_stack.hpp"
#include "lib/no_display.hpp"
#include "lib/process_exit.hpp"
#include "lib/update/updater.hpp"
#include "platform/engine_socket_path.hpp"

namespace tessavon {
namespace {

constexpr int kLaunchFailureCode = 101;

[[noreturn]] void run(int argc, char** argv) {
  // Answered before anything else starts: a package check runs it where no
  // display, keyring or data folder exists.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("tessavon %.*s\n", static_cast<int>(app_version().size()), app_version().data());
    end_process(0);
  }
  // Next, while this is the only thread and before GTK opens the display:
  // the choice goes through the environment WebKit reads.
  const std::string renderer = choose_web_renderer();
  init_logging();
  log_info("tessavon_lib::shell", "web renderer: {}", renderer);
  // Resolved now, before an update can replace the file.
  (void)current_executable();

  auto parsed = parse_command_line(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "tessavon: %s\n%s", parsed.error().c_str(),
                 usage_text("tessavon").c_str());
    end_process(2);
  }
  if (!*parsed) {
    std::fputs(usage_text("tessavon").c_str(), stdout);
    end_process(0);
  }

  // The built-in configuration and the asset table, made once on a thread
  // with a large stack.
  const AppConfig* config = nullptr;
  const AssetTable* assets = nullptr;
  auto built = run_with_stack(kContextStackBytes, [&] {
    try {
      config = &app_config();
      assets = &embedded_assets();
    } catch (...) {
      config = nullptr;
    }
  });
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    end_process(kLaunchFailureCode);
  }
  if (config == nullptr || assets == nullptr) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    end_process(kLaunchFailureCode);
  }

  // The display is opened before the data folder and the engine are taken:
  // where it cannot be, the person is told what runs without one.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs(no_display_text(named_display()).c_str(), stderr);
    end_process(kNoDisplayExitCode);
  }

  AppShellOptions options;
  options.setup = std::move(**parsed);
  // The data folder exists, private, before anything writes into it: the
  // web view's own storage lives inside it.
  auto data_dir = prepare_data_dir(options.setup);
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    end_process(1);
  }
  options.setup.data_dir = *data_dir;
  // One engine per data folder: this window owns it, or another process
  // does and this one must not open the database: it becomes that engine's
  // client instead.
  auto host = EngineHost::claim(*data_dir);
  if (host) {
    options.engine_host = std::move(*host);
  } else if (host.error().held) {
    auto socket = engine_socket_path(*data_dir);
    if (!socket) {
      std::fprintf(stderr, "tessavon: %s\n", socket.error().c_str());
      end_process(kEngineRunningExitCode);
    }
    options.attach_to = std::move(*socket);
  } else {
    std::fprintf(stderr, "tessavon: %s\n", host.error().text.c_str());
    end_process(1);
  }
  options.shell.web_data_dir = *data_dir / "webview";
  options.shell.web_cache_dir = *data_dir / "webview-cache";
  options.shell.theme_file = *data_dir / "window-theme";
  use_desktop_services(options.setup);
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  auto app = AppShell::create(*config, *assets, std::move(options));
  if (!app) {
    std::fprintf(stderr, "Lỗi khởi chạy ứng dụng Tessavon: %s\n", app.error().c_str());
    end_process(kLaunchFailureCode);
  }
  end_process((*app)->run());
}

}  // namespace
}  // namespace tessavon

int main(int argc, char** argv) {
  tessavon::run(argc, argv);
}
