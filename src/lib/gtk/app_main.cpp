// The desktop application: the window with its web interface, the tray, and
// the back end behind them.

#include <cstdio>
#include <exception>

#include "base/logging.hpp"
#include "lib/app_config.hpp"
#include "lib/gtk/app_shell.hpp"
#include "lib/gtk/embedded_assets.hpp"
#include "lib/large_stack.hpp"
#include "lib/process_exit.hpp"
#include "platform/dbus_keep_awake.hpp"
#include "platform/secret_service_store.hpp"

namespace tessavon {
namespace {

constexpr int kLaunchFailureCode = 101;

[[noreturn]] void run() {
  init_logging();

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

  AppShellOptions options;
  options.setup.credentials = std::make_shared<SecretServiceStore>();
  options.setup.keep_awake = std::make_shared<DbusKeepAwake>();
  options.setup.opener = std::make_shared<DesktopOpener>();
  auto app = AppShell::create(*config, *assets, std::move(options));
  if (!app) {
    std::fprintf(stderr, "Lỗi khởi chạy ứng dụng Tessavon: %s\n", app.error().c_str());
    end_process(kLaunchFailureCode);
  }
  end_process((*app)->run());
}

}  // namespace
}  // namespace tessavon

int main() {
  tessavon::run();
}
