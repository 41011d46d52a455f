// A mapped file cut short under its reader: the fault inside the guard
// becomes a false return (again and again: the signal is unblocked after each
// jump), a mapped window reads the file's bytes from any offset, and a fault
// the guard does not own still ends the process or reaches the handler that
// was there before.
#include "base/bus_error_guard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "base/mapped_window.hpp"
#include "base/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

const std::size_t kGuardPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// A file of `pages` pages of known bytes, open for reading and writing.
UniqueFd file_of_pages(const std::filesystem::path& path, std::size_t pages) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  std::string bytes(pages * kGuardPage, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

std::uint8_t touch(const std::uint8_t* at) {
  return *static_cast<const volatile std::uint8_t*>(at);
}

TEST(MappedWindowTest, ReadsTheFileFromAnyOffset) {
  testing::TempDir dir;
  const UniqueFd fd = file_of_pages(dir / "f", 3);
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1}, kGuardPage - 1,
                                     std::uint64_t{kGuardPage}, 2 * kGuardPage + 7}) {
    SCOPED_TRACE(offset);
    const std::size_t length = 3 * kGuardPage - offset;
    auto window = MappedWindow::map(fd.get(), offset, length);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->offset(), offset);
    EXPECT_EQ(window->end(), 3 * kGuardPage);
    ASSERT_EQ(window->bytes().size(), length);
    EXPECT_EQ(window->bytes().front(), offset % 251);
    EXPECT_EQ(window->bytes().back(), (3 * kGuardPage - 1) % 251);
  }
  EXPECT_FALSE(MappedWindow::map(fd.get(), 0, 0).has_value());
  EXPECT_FALSE(MappedWindow::map(-1, 0, kGuardPage).has_value());
}

TEST(BusErrorGuardTest, AFileCutUnderTheGuardEndsTheBodyWithFalse) {
  testing::TempDir dir;
  const UniqueFd fd = file_of_pages(dir / "f", 4);
  auto window = MappedWindow::map(fd.get(), 0, 4 * kGuardPage);
  ASSERT_TRUE(window.has_value());
  const auto bytes = window->bytes();
  int sum = 0;
  EXPECT_TRUE(BusErrorGuard::process().run(bytes, [&] { sum += touch(&bytes[3 * kGuardPage]); }));
  ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kGuardPage)), 0);
  for (int round = 0; round < 3; ++round) {
    bool after_fault = false;
    EXPECT_FALSE(BusErrorGuard::process().run(bytes, [&] {
      sum += touch(&bytes[2 * kGuardPage]);
      after_fault = true;
    }));
    EXPECT_FALSE(after_fault);
  }
  // What is left of the file still reads under the guard.
  EXPECT_TRUE(BusErrorGuard::process().run(bytes, [&] { sum += touch(&bytes[10]); }));
  EXPECT_GT(sum, 0);
}

// The death tests start a fresh process (threadsafe style), where the guard
// is installed over the handler the test sets first.
class BusErrorGuardDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Maps a file of two pages, cuts it to nothing and reads its second page
  // with the guard installed: inside a guarded body over `guarded_pages` of
  // the mapping when that is not 0, else outside any guard.
  static void fault_with_guard_over(const std::filesystem::path& path, std::size_t guarded_pages) {
    const UniqueFd fd = file_of_pages(path, 2);
    auto window = MappedWindow::map(fd.get(), 0, 2 * kGuardPage);
    if (!window || ::ftruncate(fd.get(), 0) != 0) std::_Exit(3);
    const auto bytes = window->bytes();
    BusErrorGuard& guard = BusErrorGuard::process();
    if (guarded_pages > 0)
      guard.run(bytes.first(guarded_pages * kGuardPage), [&] { touch(&bytes[kGuardPage]); });
    else
      touch(&bytes[kGuardPage]);
    std::_Exit(4);
  }

  static void default_bus_error_action() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
  }

  testing::TempDir dir;
};

TEST_F(BusErrorGuardDeathTest, AFaultOutsideAnyGuardStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        default_bus_error_action();
        fault_with_guard_over(dir / "f", 0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

TEST_F(BusErrorGuardDeathTest, AFaultOutsideTheGuardedRegionStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        default_bus_error_action();
        fault_with_guard_over(dir / "f", 1);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

TEST_F(BusErrorGuardDeathTest, AFaultTheGuardDoesNotOwnGoesToTheHandlerBeforeIt) {
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_handler = [](int) { std::_Exit(42); };
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, nullptr);
        fault_with_guard_over(dir / "f", 0);
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace tessavon
