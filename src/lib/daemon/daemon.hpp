// The engine without a window: `tessavon daemon` and `tessavon-daemon`.
// It loads no GTK and needs no display; it owns the data folder's engine
// (lib/engine_host.hpp), serves the engine's socket, logs to the error
// output (the journal under systemd), tells systemd when it is ready
// (Type=notify) and stops cleanly on SIGTERM or SIGINT: running transfers
// stop as paused and their rows come back at the next start, as after any
// restart.
//
//   tessavon-daemon [OPTION]...   (every option: lib/daemon/daemon_options.hpp,
//                                  `tessavon daemon --help`)
// The options may also live in the data folder's daemon.conf; the command
// line wins over the file.
//
// At its start it resumes the tasks the last stop interrupted (running or
// queued when the engine stopped, cleanly or not); with --paused they stay
// paused until resumed. What a person paused stays paused either way.
//
// Exit codes: 0 stopped by a signal or stop_engine; 1 start-up failed;
// 2 a wrong option; 6 another engine runs for the data folder (its message
// on the error output: "Tessavon đang chạy rồi, pid N (thư mục dữ liệu …).").
#pragma once

#include <optional>

#include "lib/app/assets.hpp"
#include "lib/setup_app.hpp"
#include "lib/web/web_listener.hpp"

namespace tessavon {

// argv[0] names the program in messages; the options follow. Call it before
// any other thread starts (it sets the signal mask every thread inherits),
// then end the process with end_process(the answer): nothing else is torn
// down.
// `page` is the interface the HTTP listener serves (null: none).
int daemon_main(int argc, char** argv, const AssetTable* page = nullptr);

// The same with the options already read (`options.data_dir` empty: the
// user's data folder); with `web`, the HTTP listener too.
int run_daemon(SetupOptions options, std::optional<WebListenerOptions> web = std::nullopt);

}  // namespace tessavon
