// The yardstick of the first-paint benchmark: the window's own stack with
// nothing of the application in it. It builds the main window through the
// shell's code (GTK 3, WebKitGTK with the same web view settings, renderer
// choice, start-up cover and asset scheme, the same window configuration and
// content security policy) and serves a page of one line of text that says
// when it is on the screen. No database, no engine, no bundle: what is left
// is what any window of this stack pays before its first text.
//
//   tessavon-bare-window [--data-dir DIR]
//
// With --data-dir the web view keeps its storage and caches under DIR, as the
// application does under its data folder; without it, nothing is kept.
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "lib/app/app_config.hpp"
#include "lib/app/assets.hpp"
#include "lib/gtk/shell.hpp"
#include "lib/gtk/web_renderer.hpp"

namespace {

// Two frames after its first render the page tells the window it is on the
// screen, as the application's index.html does once its outline is painted;
// without it the start-up cover would hide the text until its own limit,
// 1.5 s after the load.
constexpr std::string_view kSayShown =
    "requestAnimationFrame(()=>requestAnimationFrame(()=>"
    "window.webkit.messageHandlers.ipc.postMessage({cmd:\"plugin:window|page_shown\",args:{}})));";

// One line, in the language of the interface; long enough that its glyphs'
// antialiased edges reach the colour count the poller takes for text.
std::string bare_page() {
  return "<!doctype html>\n<html lang=\"vi\"><head><meta charset=\"utf-8\"><title>Tessavon</title>"
         "</head><body><p>Tessavon chuyển tệp giữa máy tính và Google Drive.</p><script>" +
         std::string(kSayShown) + "</script></body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else {
      std::fputs("usage: tessavon-bare-window [--data-dir DIR]\n", stderr);
      return 2;
    }
  }
  // As the application does: before any thread starts and before GTK opens
  // the display.
  (void)tessavon::choose_web_renderer();

  const std::string html = bare_page();
  const std::string stored = tessavon::brotli_compress(html, true);
  const std::string page_path = "/" + std::string(tessavon::app_config().main_window.url);
  const std::string script_hash = tessavon::csp_script_hash(kSayShown);
  const tessavon::Asset page{.path = page_path,
                             .mime_type = "text/html",
                             .stored = stored,
                             .size = html.size(),
                             .inline_script_hashes = script_hash};
  const tessavon::AssetTable assets{.assets = {&page, 1}, .script_hashes = {}};

  tessavon::Dispatcher dispatcher(1, 1);
  tessavon::ShellOptions options;
  if (!data_dir.empty()) {
    options.web_data_dir = data_dir + "/webview";
    options.web_cache_dir = data_dir + "/webview-cache";
  }
  auto shell =
      tessavon::Shell::create(tessavon::app_config(), assets, dispatcher, {}, std::move(options));
  if (!shell) {
    std::fprintf(stderr, "tessavon-bare-window: %s\n", shell.error().c_str());
    return 1;
  }
  return (*shell)->run();
}
