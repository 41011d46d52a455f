// Handing addresses and files to the desktop: the sign-in page to the default
// browser, a finished download to the file manager.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

class Opener {
 public:
  virtual ~Opener() = default;

  // Opens an http or https URL with the default handler. Any other URL is
  // refused with InvalidInput before anything is started.
  virtual Status open_url(std::string_view url) = 0;
  // Shows the file or folder in the file manager, selected where it can be;
  // otherwise opens the folder that holds it.
  virtual Status reveal(const std::filesystem::path& path) = 0;
};

// Whether the text is an absolute http or https URL with a host and without
// white space or control characters.
bool is_openable_web_url(std::string_view url);

// The failure of a folder shown where no application opens folders; the
// page reads it to say what to install.
inline constexpr std::string_view kNoFileManagerText =
    "no file manager is installed to open the folder";

struct DesktopOpenerOptions {
  // Ask GIO for the default application of the URI first.
  bool use_default_handler = true;
  // Then this program, started with the URI as its one argument (searched in
  // PATH, no shell). Empty: none.
  std::string launcher = "xdg-open";
  // Empty: the environment's session bus (for org.freedesktop.FileManager1).
  std::string session_bus_address;
  std::chrono::milliseconds call_timeout{5000};
  // How long the launcher is watched: one that exits with a failure within
  // it (no application for the address) fails the call; one still running
  // then is taken to have started the application. A browser for the
  // sign-in is not waited for long: the address is shown meanwhile anyway.
  std::chrono::milliseconds launcher_watch{2000};
  // The same for a folder shown in the file manager, where nothing else
  // tells the person that it failed: xdg-open can take seconds to try its
  // handlers before it gives up (6.4 s was seen), so it is followed to its
  // end within this bound, on the command's own worker.
  std::chrono::milliseconds reveal_launcher_watch{30000};
  // Whether any application opens a folder (empty: GIO's answer for
  // inode/directory). With none, a folder is not handed to the launcher:
  // xdg-open would try every browser it knows for seconds before it gives up.
  std::function<bool()> folder_application_known;
};

// Failures to start anything are Io errors whose message says what could not
// be opened and whose causes carry each handler's own error text.
class DesktopOpener final : public Opener {
 public:
  explicit DesktopOpener(DesktopOpenerOptions options = {});
  ~DesktopOpener() override;
  DesktopOpener(const DesktopOpener&) = delete;
  DesktopOpener& operator=(const DesktopOpener&) = delete;

  Status open_url(std::string_view url) override;
  Status reveal(const std::filesystem::path& path) override;

 private:
  Status launch(const std::string& uri, std::chrono::milliseconds watch);
  Status show_in_file_manager(const std::string& file_uri);
  bool folder_application_known() const;
  Status run_launcher(const std::string& uri, std::chrono::milliseconds watch);
  // Launchers still running when their watch ended: ours to reap, without
  // waiting, at the next launch and at the end.
  void reap_finished();

  const DesktopOpenerOptions options_;
  std::mutex running_mutex_;
  std::vector<int> running_;
};

// Records what it was asked to open, for tests of the code that opens things.
class RecordingOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override;
  Status reveal(const std::filesystem::path& path) override;

  // Make every later call fail with this error text (empty: succeed again).
  void fail_with(std::string message);
  std::vector<std::string> urls() const;
  std::vector<std::filesystem::path> revealed() const;

 private:
  mutable std::mutex mutex_;
  std::string failure_;
  std::vector<std::string> urls_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace tessavon
