// How long the real window stays empty: starts the application N times, each
// with a new data folder, and polls the pixels of its window on the X display
// until the page has painted.
//
//   tessavon-first-paint [--runs N] [--frames DIR] [--data-dir DIR] [--settle-ms N]
//                        [--calibrate PROGRAM] [--bare PROGRAM] -- APP [ARGS...]
//
// For each start it reports these moments, measured from the exec:
//   mapped       the top-level window is mapped (MapNotify on the root)
//   first paint  the window's pixels are no longer one colour
//   interface    the window shows the page's text (many distinct colours, as
//                antialiased glyphs give), the bundle's first render
//   settled      the last change of the picture (of 400 pixels or more:
//                the live chart's line is not counted) before it stays still
//                for the settle time (with --settle-ms): a signed-in page's
//                rows and figures have come in
// and the gaps window-to-first-paint and window-to-interface, with medians.
// A run ends once the window and every process it left have exited: its web
// view's two helper processes outlive it by 20-40 ms, and the next start
// would otherwise run beside their exit.
// Between the first paint and the interface it also counts the frames whose
// canvas (the bottom right corner) is not the first painted frame's (a flash
// of another colour between the window's outline and the page), how long
// they lasted, and the frames of one colour only (the outline gone).
// The data folder is passed as --data-dir DIR after ARGS: a new empty one
// for each run, or the one given (kept as it is: a signed-in install). With
// --calibrate it first times PROGRAM --version ten times (for the window,
// its dynamic loader: the same work at every start), so that figures taken
// at different hours on a shared machine can be told apart from a changed
// program. With --frames the first painted frame, the interface frame, the first frame
// of another colour, every change after the interface (up to 12, named by
// their time) and the settled frame of each run are written there as PPM
// files, to look at.
// With --bare each run also starts PROGRAM, a window of the same stack with a
// page of one line (bench/bare_window.cpp), right before or after APP (the
// order alternates from run to run, so a change of the machine's load falls
// on both alike), and reports APP's times as ratios to the bare window's.
// PROGRAM gets a data folder of its own, new at each run or kept over the
// runs as APP's is.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A window narrower than this is a menu or a tray stand-in, not the main window.
constexpr int kMinWindowWidth = 600;
// Distinct colours that mark the page's text. An empty surface has one, the
// static frame of index.html a handful of flat blocks; glyph edges bring dozens.
constexpr std::size_t kInterfaceColours = 48;
// With --frames, how many changes of the picture after the interface are written.
constexpr int kChangesWritten = 12;
// A change of the picture smaller than this (in pixels) leaves the page
// settled: the live chart's line moves by a few dozen.
constexpr std::size_t kSettleMinPixels = 400;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kRunLimit = std::chrono::seconds(90);

// Colour channels closer than this are one colour (dithering, rounding).
constexpr int kSameColour = 6;

struct Options {
  int runs = 5;
  std::string frames_dir;
  std::string data_dir;
  int settle_ms = 0;
  std::string calibrate;
  std::string bare;
  std::vector<std::string> command;
};

// One program the poller starts and watches.
struct Target {
  std::vector<std::string> command;
  std::string data_dir;  // kept over the runs; empty: a new one at each run
  std::string name;      // in the names of temporary folders and frame files
  int settle_ms = 0;
};

struct Run {
  double mapped_s = -1;
  double first_paint_s = -1;
  double interface_s = -1;
  double settled_s = -1;
  int other_colour_frames = 0;
  int flat_frames = 0;        // one colour only, after the first paint
  double other_colour_s = 0;  // from the first such frame to the frame after the last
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
    } else if (a == "--data-dir" && i + 1 < argc) {
      o.data_dir = argv[++i];
    } else if (a == "--settle-ms" && i + 1 < argc) {
      o.settle_ms = std::atoi(argv[++i]);
    } else if (a == "--calibrate" && i + 1 < argc) {
      o.calibrate = argv[++i];
    } else if (a == "--bare" && i + 1 < argc) {
      o.bare = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  for (; i < argc; ++i) o.command.emplace_back(argv[i]);
  if (o.command.empty() || o.runs < 1) return std::nullopt;
  return o;
}

// The poller shares the machine with the program it measures, so reading a
// frame must cost little: pixels of the usual 32-bit image are read in
// place, not through XGetPixel's call per pixel.
unsigned long pixel_at(XImage* image, int x, int y) {
  if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
    std::uint32_t p = 0;
    std::memcpy(&p, image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line + x * 4,
                sizeof p);
    return p;
  }
  return XGetPixel(image, x, y);
}

// Distinct colours of the image on a grid of every second pixel, counted up
// to `cap` (enough to tell the three states apart without a full histogram).
// A frame holds a handful of colours until the text comes, so a short list
// searched in order beats a hash set.
std::size_t distinct_colours(XImage* image, std::size_t cap) {
  std::vector<unsigned long> seen;
  seen.reserve(cap);
  unsigned long last = ~0ul;
  for (int y = 0; y < image->height; y += 2) {
    for (int x = 0; x < image->width; x += 2) {
      const unsigned long colour = pixel_at(image, x, y) & 0xffffff;
      if (colour == last) continue;
      last = colour;
      if (std::find(seen.begin(), seen.end(), colour) != seen.end()) continue;
      seen.push_back(colour);
      if (seen.size() >= cap) return seen.size();
    }
  }
  return seen.size();
}

// Frames are read through shared memory where the server offers it: a
// frame of the window is 4 MB, and a hundred a second through the socket
// kept the poller and Xvfb busy on the cores the program starts on.
class FrameReader {
 public:
  explicit FrameReader(Display* display) : display_(display) {
    shm_ = XShmQueryExtension(display) == True;
  }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader() { release(); }

  // The window's picture, owned by the reader and valid until the next
  // read; nullptr when the window cannot be read right now.
  XImage* read(Window window, int width, int height) {
    if (!shm_) {
      release();
      image_ = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), AllPlanes, ZPixmap);
      return image_;
    }
    if (image_ == nullptr || image_->width != width || image_->height != height) {
      release();
      if (!attach(width, height)) {
        shm_ = false;
        return read(window, width, height);
      }
    }
    if (!XShmGetImage(display_, window, image_, 0, 0, AllPlanes)) return nullptr;
    return image_;
  }

 private:
  bool attach(int width, int height) {
    const int screen = DefaultScreen(display_);
    image_ =
        XShmCreateImage(display_, DefaultVisual(display_, screen),
                        static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr,
                        &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ == nullptr) return false;
    segment_.shmid = shmget(
        IPC_PRIVATE,
        static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height),
        IPC_CREAT | 0600);
    if (segment_.shmid < 0) return release(), false;
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    // Marked for removal at once: the segment goes with the last process
    // attached, also when this one is killed.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) return release(), false;
    attached_ = XShmAttach(display_, &segment_) == True;
    XSync(display_, False);
    return attached_ || (release(), false);
  }

  void release() {
    if (image_ == nullptr) return;
    if (!shm_) {
      XDestroyImage(image_);
      image_ = nullptr;
      return;
    }
    if (attached_) XShmDetach(display_, &segment_);
    attached_ = false;
    if (segment_.shmaddr != nullptr && segment_.shmaddr != reinterpret_cast<char*>(-1))
      shmdt(segment_.shmaddr);
    segment_ = {};
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }

  Display* display_;
  bool shm_ = false;
  bool attached_ = false;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
};

// The colour of the window's surface: its bottom right corner, which the
// outline, the cover and the page all leave to the canvas.
unsigned long canvas_colour(XImage* image) {
  return pixel_at(image, image->width - 4, image->height - 4) & 0xffffff;
}

bool same_colour(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
    if (d > kSameColour || d < -kSameColour) return false;
  }
  return true;
}

// A cheap print of the picture, to tell whether it changed between polls.
std::size_t picture_print(XImage* image) {
  std::size_t h = 1469598103934665603ull;
  for (int y = 0; y < image->height; y += 3)
    for (int x = 0; x < image->width; x += 3) h = (h ^ pixel_at(image, x, y)) * 1099511628211ull;
  return h;
}

// How many pixels two frames of one size differ in, counted up to `enough`.
std::size_t pixels_apart(XImage* a, XImage* b, std::size_t enough = kSettleMinPixels) {
  if (a->width != b->width || a->height != b->height) return enough;
  std::size_t apart = 0;
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x)
      if (((pixel_at(a, x, y) ^ pixel_at(b, x, y)) & 0xffffff) != 0 && ++apart >= enough)
        return apart;
  return apart;
}

void write_ppm(XImage* image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image->width << ' ' << image->height << "\n255\n";
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long p = pixel_at(image, x, y);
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
    // FIRST_PAINT_CHILD_LOG keeps what the windows print (a trial build's
    // marks, say), appended to one file; otherwise it is dropped.
    const char* log = std::getenv("FIRST_PAINT_CHILD_LOG");
    int out = log ? open(log, O_WRONLY | O_CREAT | O_APPEND, 0644) : open("/dev/null", O_WRONLY);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The processes a window leaves behind: its web view's helpers outlive it by
// a moment, and this process inherits them (see main).
std::vector<pid_t> leftover_children() {
  std::vector<pid_t> found;
  const long self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Ends a run: the window, then whatever it left behind, so that the next run
// does not start beside the last one's exit.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const pid_t reaped = waitpid(-1, &status, WNOHANG);
    if (reaped > 0) continue;
    if (reaped < 0) return;  // no child left
    if (Clock::now() > deadline) {
      for (pid_t left : leftover_children()) kill(left, SIGKILL);
      while (waitpid(-1, &status, 0) > 0) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<Run> measure(Display* display, FrameReader& frames, const Target& target,
                           const std::string& frames_dir, int index) {
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drop events of earlier runs

  const bool own_dir = target.data_dir.empty();
  const auto data_dir = own_dir ? std::filesystem::temp_directory_path() /
                                      ("tessavon-first-paint-" + target.name + "-" +
                                       std::to_string(getpid()) + "-" + std::to_string(index))
                                : std::filesystem::path(target.data_dir);
  if (own_dir) {
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir);
  }

  Run run;
  const auto t0 = Clock::now();
  pid_t pid = start(target.command, data_dir.string());
  Window window = 0;
  int width = 0, height = 0;
  unsigned long first_colour = 0;
  double other_since = -1, other_until = -1;
  std::size_t last_print = 0;
  XImage* settled_frame = nullptr;  // a copy, kept only to write it out
  int changes_written = 0;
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
      XImage* image = frames.read(window, width, height);
      if (image != nullptr) {
        const double now = seconds(t0, Clock::now());
        const std::size_t colours = distinct_colours(image, kInterfaceColours);
        const std::string stem =
            frames_dir.empty()
                ? std::string()
                : frames_dir + "/run" + std::to_string(index + 1) + "-" + target.name + "-";
        if (run.first_paint_s < 0 && colours > 1) {
          run.first_paint_s = now;
          first_colour = canvas_colour(image);
          if (!stem.empty()) write_ppm(image, stem + "first-paint.ppm");
        } else if (run.first_paint_s >= 0 && run.interface_s < 0 && colours < kInterfaceColours) {
          if (colours == 1) ++run.flat_frames;
          const bool other = !same_colour(canvas_colour(image), first_colour);
          if (other) {
            if (run.other_colour_frames == 0) {
              other_since = now;
              if (!stem.empty()) write_ppm(image, stem + "other-colour.ppm");
            }
            ++run.other_colour_frames;
            other_until = -1;
          } else if (run.other_colour_frames > 0 && other_until < 0) {
            other_until = now;
          }
        }
        bool done = false;
        if (run.interface_s < 0 && colours >= kInterfaceColours) {
          run.interface_s = now;
          if (other_until < 0 && run.other_colour_frames > 0) other_until = now;
          if (!stem.empty()) write_ppm(image, stem + "interface.ppm");
          done = target.settle_ms <= 0;
        }
        if (run.interface_s >= 0 && target.settle_ms > 0) {
          const std::size_t print = picture_print(image);
          if (print != last_print) {
            last_print = print;
            // Every change on the way to the settled page, named by its time.
            if (!stem.empty() && changes_written < kChangesWritten) {
              char name[48];
              std::snprintf(name, sizeof name, "change%02d-%.2fs.ppm", ++changes_written, now);
              write_ppm(image, stem + name);
            }
            // A live figure's few pixels (the bandwidth chart's line) do not
            // make the page unsettled; rows, cards and texts coming in do.
            if (settled_frame == nullptr ||
                pixels_apart(settled_frame, image) >= kSettleMinPixels) {
              run.settled_s = now;
              if (settled_frame != nullptr) XDestroyImage(settled_frame);
              settled_frame = XSubImage(image, 0, 0, static_cast<unsigned>(image->width),
                                        static_cast<unsigned>(image->height));
            }
          }
          if ((now - run.settled_s) * 1000 >= target.settle_ms) {
            if (settled_frame != nullptr && !stem.empty())
              write_ppm(settled_frame, stem + "settled.ppm");
            done = true;
          }
        }
        if (done) break;
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "run %d: %s exited before it painted\n", index + 1,
                   target.command.front().c_str());
      if (settled_frame != nullptr) XDestroyImage(settled_frame);
      if (own_dir) std::filesystem::remove_all(data_dir);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (settled_frame != nullptr) XDestroyImage(settled_frame);
  if (other_since >= 0)
    run.other_colour_s = (other_until >= 0 ? other_until : other_since) - other_since;
  stop(pid);
  if (own_dir) std::filesystem::remove_all(data_dir);
  if (run.interface_s < 0) {
    std::fprintf(stderr, "run %d: no interface of %s within %lld s\n", index + 1,
                 target.command.front().c_str(), static_cast<long long>(kRunLimit.count()));
    return std::nullopt;
  }
  return run;
}

// The median wall time of `program --version`, or a negative number when it
// does not run.
double calibration_s(const std::string& program) {
  constexpr int kRounds = 10;
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
      execl(program.c_str(), program.c_str(), "--version", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return -1;
    times.push_back(seconds(t0, Clock::now()));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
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

// A data folder the poller made for the bare window and keeps over the runs;
// gone with the poller's last run.
class KeptFolder {
 public:
  explicit KeptFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  KeptFolder(const KeptFolder&) = delete;
  KeptFolder& operator=(const KeptFolder&) = delete;
  ~KeptFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The times of one program over all runs.
struct Series {
  std::vector<double> mapped, first, ui, to_first, to_ui, settled, other_frames, other_s, flat;

  void add(const Run& run) {
    mapped.push_back(run.mapped_s);
    first.push_back(run.first_paint_s);
    ui.push_back(run.interface_s);
    to_first.push_back(run.first_paint_s - run.mapped_s);
    to_ui.push_back(run.interface_s - run.mapped_s);
    settled.push_back(run.settled_s);
    other_frames.push_back(run.other_colour_frames);
    other_s.push_back(run.other_colour_s);
    flat.push_back(run.flat_frames);
  }
};

void print_run(int index, const char* name, const Run& run) {
  std::printf(
      "run %d, %s: mapped %.2f s, first paint %.2f s, interface %.2f s, settled %.2f s after the "
      "exec; %d frames of another colour over %.3f s, %d flat frames\n",
      index + 1, name, run.mapped_s, run.first_paint_s, run.interface_s, run.settled_s,
      run.other_colour_frames, run.other_colour_s, run.flat_frames);
  std::fflush(stdout);
}

// The run-by-run ratios a / b, and their median as the last column.
void print_ratio(const char* label, const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  std::printf("| %s (run by run) | %s | %.2f |\n", label, list(ratios).c_str(), median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fputs(
        "usage: tessavon-first-paint [--runs N] [--frames DIR] [--data-dir DIR] [--settle-ms N] "
        "[--calibrate PROGRAM] [--bare PROGRAM] -- APP [ARGS...]\n",
        stderr);
    return 2;
  }
  // A window's helper processes, orphaned when it ends, become this
  // process's children: each run waits for them (see stop).
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (!options->calibrate.empty()) {
    const double s = calibration_s(options->calibrate);
    if (s < 0) {
      std::fprintf(stderr, "tessavon-first-paint: %s --version failed\n",
                   options->calibrate.c_str());
      return 1;
    }
    std::printf("calibration: %s --version, median of 10: %.3f s\n", options->calibrate.c_str(), s);
    std::fflush(stdout);
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("tessavon-first-paint: no X display (set DISPLAY)\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_x_error);

  const Target app{options->command, options->data_dir, "window", options->settle_ms};
  std::optional<KeptFolder> bare_folder;
  if (!options->bare.empty() && !options->data_dir.empty())
    bare_folder.emplace(std::filesystem::temp_directory_path() /
                        ("tessavon-first-paint-bare-" + std::to_string(getpid())));
  // The bare page settles with its one line: no settle time to wait out.
  const Target bare{{options->bare}, bare_folder ? bare_folder->path() : std::string(), "bare", 0};

  auto frames = std::make_unique<FrameReader>(display);
  Series app_series, bare_series;
  bool failed = false;
  for (int i = 0; i < options->runs && !failed; ++i) {
    const bool bare_first = !options->bare.empty() && i % 2 == 1;
    for (int k = 0; k < (options->bare.empty() ? 1 : 2) && !failed; ++k) {
      const bool is_bare = (k == 0) == bare_first;
      const Target& target = is_bare ? bare : app;
      auto run = measure(display, *frames, target, options->frames_dir, i);
      if (!run) {
        failed = true;
        break;
      }
      (is_bare ? bare_series : app_series).add(*run);
      print_run(i, target.name.c_str(), *run);
    }
  }
  frames.reset();
  XCloseDisplay(display);
  if (failed) return 1;

  const Series& a = app_series;
  std::printf("| measure | runs (s) | median (s) |\n|---|---|---|\n");
  std::printf("| exec to window mapped | %s | %.2f |\n", list(a.mapped).c_str(), median(a.mapped));
  std::printf("| window to first painted page | %s | %.2f |\n", list(a.to_first).c_str(),
              median(a.to_first));
  std::printf("| window to interface | %s | %.2f |\n", list(a.to_ui).c_str(), median(a.to_ui));
  std::printf("| exec to interface | %s | %.2f |\n", list(a.ui).c_str(), median(a.ui));
  if (options->settle_ms > 0)
    std::printf("| exec to settled page | %s | %.2f |\n", list(a.settled).c_str(),
                median(a.settled));
  std::printf("| frames of another colour before the interface (count) | %s | %.2f |\n",
              list(a.other_frames).c_str(), median(a.other_frames));
  std::printf("| time those frames lasted | %s | %.2f |\n", list(a.other_s).c_str(),
              median(a.other_s));
  std::printf("| flat frames (one colour) after the first paint | %s | %.2f |\n",
              list(a.flat).c_str(), median(a.flat));
  if (!options->bare.empty()) {
    const Series& b = bare_series;
    std::printf("| bare window: exec to window mapped | %s | %.2f |\n", list(b.mapped).c_str(),
                median(b.mapped));
    std::printf("| bare window: window to interface | %s | %.2f |\n", list(b.to_ui).c_str(),
                median(b.to_ui));
    std::printf("| bare window: exec to interface | %s | %.2f |\n", list(b.ui).c_str(),
                median(b.ui));
    print_ratio("exec to interface, window / bare window", a.ui, b.ui);
    print_ratio("window to interface, window / bare window", a.to_ui, b.to_ui);
    std::printf(
        "| exec to interface, median of the window / median of the bare window | | %.2f |\n",
        median(a.ui) / median(b.ui));
    // The bare page is settled with its first text: the window's whole
    // first screen against it.
    if (options->settle_ms > 0)
      print_ratio("exec to settled page / bare window's exec to interface", a.settled, b.ui);
  }
  return 0;
}
