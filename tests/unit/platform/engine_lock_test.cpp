// The engine's lock, socket path and socket listener: one engine per data
// folder, a socket only its user can reach, a socket file left by a crash
// taken over.
#include "platform/engine_lock.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/unix_socket.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

std::string lock_file_text(const std::filesystem::path& dir) {
  std::ifstream in(engine_lock_path(dir));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EngineSocketPath, ShortFoldersHoldTheirSocketLongOnesUseTheRuntimeFolder) {
  const std::string long_dir = "/home/user/" + std::string(100, 'd');
  const std::string hashed =
      "/run/user/1000/tessavon-" + sha256_hex(long_dir).substr(0, 32) + ".sock";
  struct Case {
    std::string data_dir;
    std::optional<std::string> runtime;
    std::string want;  // empty: an error
  } const cases[] = {
      {"/home/user/.local/share/com.tessavon.desktop", std::nullopt,
       "/home/user/.local/share/com.tessavon.desktop/engine.sock"},
      // Exactly 107 bytes still fits a socket address.
      {"/" + std::string(107 - 1 - 12, 'x'), std::nullopt,
       "/" + std::string(107 - 1 - 12, 'x') + "/engine.sock"},
      {"/" + std::string(107 - 12, 'x'), std::nullopt, ""},
      {long_dir, "/run/user/1000", hashed},
      // Another spelling of the same folder names the same socket.
      {"/home/user/./" + std::string(100, 'd'), "/run/user/1000", hashed},
      {long_dir, "", ""},
      {long_dir, "run/user/1000", ""},
      {long_dir, "/" + std::string(80, 'r'), ""},
  };
  for (const auto& c : cases) {
    auto got = engine_socket_path(c.data_dir, c.runtime);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.data_dir << " -> " << got->string();
      EXPECT_NE(got.error().find("107 bytes"), std::string::npos) << got.error();
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->string(), c.want);
      EXPECT_LE(got->string().size(), kMaxSocketPathBytes);
    }
  }
}

TEST(EngineLock, OneHolderAtATimeAndTheOthersLearnItsPid) {
  TempDir dir;
  auto first = acquire_engine_lock(dir.path());
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(first->held());
  EXPECT_EQ(lock_file_text(dir.path()), std::to_string(::getpid()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(engine_lock_path(dir.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second open of the file is another holder, as another process would be.
  auto second = acquire_engine_lock(dir.path());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held);
  EXPECT_EQ(second.error().holder, ::getpid());
  EXPECT_EQ(second.error().text, "Tessavon đang chạy rồi, pid " + std::to_string(::getpid()) +
                                     " (thư mục dữ liệu " + dir.path().string() + ").");

  // Released with its holder; the next one writes its own pid over the old.
  { std::ofstream(engine_lock_path(dir.path())) << "999999999\n"; }
  *first = EngineLock();
  auto third = acquire_engine_lock(dir.path());
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_EQ(lock_file_text(dir.path()), std::to_string(::getpid()) + "\n");
}

// Removing the pid file under a running engine (by hand, or a cleaner) does
// not let a second engine in beside it: the lock is the folder's.
TEST(EngineLock, HoldsAfterTheFileIsRemovedUnderIt) {
  TempDir dir;
  auto first = acquire_engine_lock(dir.path());
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE(std::filesystem::remove(engine_lock_path(dir.path())));

  auto second = acquire_engine_lock(dir.path());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held);
  // Nobody wrote a pid since: the holder is unknown, and the file is not made
  // again by a process that did not get the lock.
  EXPECT_EQ(second.error().holder, 0);
  EXPECT_EQ(second.error().text,
            "Tessavon đang chạy rồi (thư mục dữ liệu " + dir.path().string() + ").");
  EXPECT_FALSE(std::filesystem::exists(engine_lock_path(dir.path())));

  *first = EngineLock();
  auto third = acquire_engine_lock(dir.path());
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_EQ(lock_file_text(dir.path()), std::to_string(::getpid()) + "\n");
}

TEST(EngineLock, ALinkInPlaceOfTheFileIsNotFollowed) {
  TempDir dir;
  const auto elsewhere = dir / "elsewhere";
  { std::ofstream(elsewhere) << "keep"; }
  std::filesystem::create_symlink(elsewhere, engine_lock_path(dir.path()));
  auto lock = acquire_engine_lock(dir.path());
  ASSERT_FALSE(lock);
  EXPECT_FALSE(lock.error().held);
  EXPECT_NE(lock.error().text.find("engine.lock"), std::string::npos) << lock.error().text;
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

TEST(PeerCheck, OnlyTheEnginesOwnUserIsLetIn) {
  EXPECT_TRUE(check_peer({.pid = 10, .uid = 1000, .gid = 1000}, 1000));
  auto other = check_peer({.pid = 11, .uid = 1001, .gid = 1000}, 1000);
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("uid 1001"), std::string::npos) << other.error();
  EXPECT_FALSE(check_peer({.pid = 12, .uid = 0, .gid = 0}, 1000)) << "not even root";
}

TEST(UnixSocket, ListensWithMode0600AndKnowsWhoConnected) {
  TempDir dir;
  const auto path = dir / "engine.sock";
  auto listener = listen_unix_socket(path);
  ASSERT_TRUE(listener) << listener.error();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto client = connect_unix_socket(path);
  ASSERT_TRUE(client) << client.error();
  int accepted = -1;
  // The listener does not block: the connection is already queued.
  accepted = ::accept(listener->get(), nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  UniqueFd server_side(accepted);
  auto peer = peer_credentials(server_side.get());
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_EQ(peer->pid, ::getpid());
  EXPECT_EQ(peer->uid, ::geteuid());
}

TEST(UnixSocket, ASocketLeftByACrashIsTakenOverAndNothingElseIs) {
  TempDir dir;
  const auto path = dir / "engine.sock";
  {
    auto crashed = listen_unix_socket(path);
    ASSERT_TRUE(crashed) << crashed.error();
    // Closed without removing the file, as a killed process leaves it.
  }
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_FALSE(connect_unix_socket(path)) << "nobody serves on the old file";
  auto again = listen_unix_socket(path);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(connect_unix_socket(path));

  const auto file = dir / "file.sock";
  { std::ofstream(file) << "data"; }
  auto refused = listen_unix_socket(file);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not a socket"), std::string::npos) << refused.error();
  EXPECT_EQ(std::filesystem::file_size(file), 4u);
}

TEST(UnixSocket, AFolderOthersCanEnterIsRefused) {
  TempDir dir;
  const auto open_folder = dir / "open";
  std::filesystem::create_directory(open_folder);
  ASSERT_EQ(::chmod(open_folder.c_str(), 0755), 0);
  auto refused = listen_unix_socket(open_folder / "engine.sock");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("open to other users"), std::string::npos) << refused.error();
  EXPECT_FALSE(std::filesystem::exists(open_folder / "engine.sock"));
}

}  // namespace
}  // namespace tessavon
