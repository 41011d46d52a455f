// How long the real window stays empty: starts the application N times, each
// with a new data folder, and polls the pixels of its window on the X display
// until the page has painted.
//
//   tessavon-first-paint [--runs N] [--frames DIR] -- APP [ARGS...]
//
// For each start it reports three moments, measured from the exec:
//   mapped       the top-level window is mapped (MapNotify on the root)
//   first paint  the window's pixels are no longer one colour
//   interface    the window shows the page's text (many distinct colours, as
//                antialiased glyphs give), the bundle's first render
// and the gaps window-to-first-paint and window-to-interface, with medians.
// The data folder is passed as --data-dir DIR after ARGS. With --frames the
// first painted frame and the interface frame of each run are written there
// as PPM files, to look at.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A window narrower than this is a menu or a tray stand-in, not the main window.
constexpr int kMinWindowWidth = 600;
// Distinct colours that mark the page's text. An empty surface has one, the
// static frame of index.html a handful of flat blocks; glyph edges bring dozens.
constexpr std::size_t kInterfaceColours = 48;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kRunLimit = std::chrono::seconds(90);

struct Options {
  int runs = 5;
  std::string frames_dir;
  std::vector<std::string> command;
};

struct Run {
  double mapped_s = -1;
  double first_paint_s = -1;
  double interface_s = -1;
};

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--runs" && i + 1 < argc) {
      o.runs = std::atoi(argv[++i]);
    } else if (a == "--frames" && i + 1 < argc) {
      o.frames_dir = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  for (; i < argc; ++i) o.command.emplace_back(argv[i]);
  if (o.command.empty() || o.runs < 1) return std::nullopt;
  return o;
}

// Distinct colours of the image on a grid of every second pixel, counted up
// to `cap` (enough to tell the three states apart without a full histogram).
std::size_t distinct_colours(XImage* image, std::size_t cap) {
  std::unordered_set<unsigned long> seen;
  for (int y = 0; y < image->height; y += 2) {
    for (int x = 0; x < image->width; x += 2) {
      seen.insert(XGetPixel(image, x, y) & 0xffffff);
      if (seen.size() >= cap) return seen.size();
    }
  }
  return seen.size();
}

void write_ppm(XImage* image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image->width << ' ' << image->height << "\n255\n";
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                     static_cast<char>(p & 0xff)};
      out.write(rgb, 3);
    }
  }
}

pid_t start(const std::vector<std::string>& command, const std::string& data_dir) {
  std::vector<std::string> args = command;
  args.emplace_back("--data-dir");
  args.push_back(data_dir);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<Run> measure(Display* display, const Options& options, int index) {
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drop events of earlier runs

  auto data_dir =
      std::filesystem::temp_directory_path() /
      ("tessavon-first-paint-" + std::to_string(getpid()) + "-" + std::to_string(index));
  std::filesystem::remove_all(data_dir);
  std::filesystem::create_directories(data_dir);

  Run run;
  const auto t0 = Clock::now();
  pid_t pid = start(options.command, data_dir.string());
  Window window = 0;
  int width = 0, height = 0;
  while (Clock::now() - t0 < kRunLimit) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || window != 0 || event.xmap.override_redirect) continue;
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(display, event.xmap.window, &attrs)) continue;
      if (attrs.width < kMinWindowWidth) continue;
      window = event.xmap.window;
      width = attrs.width;
      height = attrs.height;
      run.mapped_s = seconds(t0, Clock::now());
    }
    if (window != 0) {
      XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap);
      if (image != nullptr) {
        const double now = seconds(t0, Clock::now());
        const std::size_t colours = distinct_colours(image, kInterfaceColours);
        const std::string stem = options.frames_dir.empty() ? std::string()
                                                            : options.frames_dir + "/run" +
                                                                  std::to_string(index + 1) + "-";
        if (run.first_paint_s < 0 && colours > 1) {
          run.first_paint_s = now;
          if (!stem.empty()) write_ppm(image, stem + "first-paint.ppm");
        }
        if (colours >= kInterfaceColours) {
          run.interface_s = now;
          if (!stem.empty()) write_ppm(image, stem + "interface.ppm");
          XDestroyImage(image);
          break;
        }
        XDestroyImage(image);
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "run %d: the application exited before it painted\n", index + 1);
      std::filesystem::remove_all(data_dir);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  stop(pid);
  std::filesystem::remove_all(data_dir);
  if (run.interface_s < 0) {
    std::fprintf(stderr, "run %d: no interface within %lld s\n", index + 1,
                 static_cast<long long>(kRunLimit.count()));
    return std::nullopt;
  }
  return run;
}

// XGetImage on a window that is being unmapped or resized raises an X error;
// the poll simply tries again on its next round.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string list(const std::vector<double>& v) {
  std::string out;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%s%.2f", out.empty() ? "" : ", ", x);
    out += buf;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fputs("usage: tessavon-first-paint [--runs N] [--frames DIR] -- APP [ARGS...]\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("tessavon-first-paint: no X display (set DISPLAY)\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_x_error);
  std::vector<double> mapped, first, ui, to_first, to_ui;
  for (int i = 0; i < options->runs; ++i) {
    auto run = measure(display, *options, i);
    if (!run) {
      XCloseDisplay(display);
      return 1;
    }
    mapped.push_back(run->mapped_s);
    first.push_back(run->first_paint_s);
    ui.push_back(run->interface_s);
    to_first.push_back(run->first_paint_s - run->mapped_s);
    to_ui.push_back(run->interface_s - run->mapped_s);
    std::printf("run %d: mapped %.2f s, first paint %.2f s, interface %.2f s after the exec\n",
                i + 1, run->mapped_s, run->first_paint_s, run->interface_s);
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  std::printf("| measure | runs (s) | median (s) |\n|---|---|---|\n");
  std::printf("| exec to window mapped | %s | %.2f |\n", list(mapped).c_str(), median(mapped));
  std::printf("| window to first painted page | %s | %.2f |\n", list(to_first).c_str(),
              median(to_first));
  std::printf("| window to interface | %s | %.2f |\n", list(to_ui).c_str(), median(to_ui));
  std::printf("| exec to interface | %s | %.2f |\n", list(ui).c_str(), median(ui));
  return 0;
}
