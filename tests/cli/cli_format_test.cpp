// Texts for people: the window's units, columns that line up with
// Vietnamese names, and the exit code a command's error text maps to.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/cli/cli_format.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {
namespace {

// Sizes divide by 1024 per step: 1536 bytes is 1536/1024 = 1.5, shown "1.5 KB". Speeds below one
// MB/s are rounded to whole KB/s, so 1023 B/s becomes "1 KB/s" and 1536 B/s becomes "2 KB/s". From
// one MB/s up, speeds stay in MB/s with two decimals and never go up to GB: 3.3 GiB/s is 3.3 ×
// 1024 = 3379.20 MB/s. Negative input reads as zero.
TEST(CliFormat, SizesSpeedsAndTimesInTheWindowsUnits) {
  struct Case {
    double value;
    std::string bytes, speed;
  };
  const std::vector<Case> cases = {
      {0, "0 B", "0 MB/s"},
      {-5, "0 B", "0 MB/s"},
      {1023, "1023 B", "1 KB/s"},
      {1536, "1.5 KB", "2 KB/s"},
      {1048576, "1.0 MB", "1.00 MB/s"},
      {150.0 * 1048576, "150 MB", "150.00 MB/s"},
      {3.3 * 1073741824, "3.3 GB", "3379.20 MB/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_bytes(c.value), c.bytes) << c.value;
    EXPECT_EQ(format_speed(c.value), c.speed) << c.value;
  }
  // A missing ETA shows a dash. 7322 s is 2 h 2 m 2 s, and the hours form drops the seconds, so it
  // shows "2h 2m".
  EXPECT_EQ(format_eta(std::nullopt), "—");
  EXPECT_EQ(format_eta(0), "0s");
  EXPECT_EQ(format_eta(59), "59s");
  EXPECT_EQ(format_eta(61), "1m 1s");
  EXPECT_EQ(format_eta(7322), "2h 2m");
}

TEST(CliFormat, ColumnsLineUpByWhatATerminalShows) {
  // Precomposed and combining Vietnamese letters, and a wide character.
  EXPECT_EQ(display_width("Đang chờ"), 8u);
  // The width counts terminal columns, not bytes or code points, so combining marks add nothing to
  // it.
  EXPECT_EQ(display_width("Tie\xcc\x82\xcc\x81n"), 4u);
  EXPECT_EQ(display_width("日本"), 4u);
  // A byte that is not valid UTF-8 still takes one column.
  EXPECT_EQ(display_width("\xff"), 1u);
  // Each column is padded by display width to its widest cell, here the 12 columns of "ảnh
  // biển.jpg", plus a two-space gap. The last column gets no padding.
  const std::string table =
      aligned_table({"TÊN", "TRẠNG THÁI"}, {{"ảnh biển.jpg", "Hoàn tất"}, {"a", "Lỗi"}});
  EXPECT_EQ(table,
            "TÊN           TRẠNG THÁI\n"
            "ảnh biển.jpg  Hoàn tất\n"
            "a             Lỗi\n");
  // The ellipsis counts toward the limit: 7 columns of text plus "…" make 8.
  EXPECT_EQ(fit("Kế hoạch quý 1.txt", 8), "Kế hoạc…");
  // With two-column characters, the cut must still give exactly the width asked for.
  EXPECT_EQ(display_width(fit("日本語のファイル", 5)), 5u);
}

TEST(CliFormat, AProgressLineFitsItsWidth) {
  TransferTask task;
  task.fileName = "một tệp có tên rất dài để cắt bớt khi dòng quá hẹp.bin";
  task.status = TransferStatus::Running;
  task.totalBytes = 1000;
  task.transferredBytes = 420;
  task.speedBps = 2.5 * 1048576;
  task.etaSeconds = 75;
  // The long name is cut so the line fits even at 40 columns, while the percentage 420/1000 = 42%
  // is kept at every width.
  for (std::size_t width : {40u, 79u, 200u}) {
    const std::string line = progress_line(task, width);
    EXPECT_LE(display_width(line), width) << line;
    EXPECT_NE(line.find("42%"), std::string::npos) << line;
  }
  const std::string wide = progress_line(task, 200);
  EXPECT_NE(wide.find("2.50 MB/s"), std::string::npos) << wide;
  EXPECT_NE(wide.find("1m 15s"), std::string::npos) << wide;
  // A completed task shows 100% even though transferredBytes is still 420.
  task.status = TransferStatus::Completed;
  EXPECT_NE(progress_line(task, 200).find("100%  Hoàn tất"), std::string::npos);
}

// The exit code is read from the whole text, not only the HTTP status: a 403 with
// userRateLimitExceeded is temporary, while a 403 for missing permissions is a plain error.
TEST(CliFormat, ErrorTextsMapToExitCodes) {
  struct Case {
    std::string text;
    int code;
  };
  const std::vector<Case> cases = {
      {"Lỗi mạng HTTP: Couldn't connect to server", kExitTemporary},
      {"Lỗi Google Drive API (503): Backend Error", kExitTemporary},
      {"Lỗi Google Drive API (429): Too many requests", kExitTemporary},
      {"Lỗi Google Drive API (403): User rate limit exceeded. [userRateLimitExceeded]",
       kExitTemporary},
      {"Lỗi Google Drive API (403): The user does not have sufficient permissions", kExitError},
      {"Lỗi Google Drive API (404): File not found: X", kExitNotFound},
      {"Lỗi Google Drive API (401): Invalid Credentials", kExitSignIn},
      {"Lỗi xác thực Google OAuth: Bạn chưa đăng nhập tài khoản Google Drive.", kExitSignIn},
      {"Không tìm thấy tài khoản a@b.c trong danh sách đã đăng nhập.", kExitNotFound},
      {"Dữ liệu đầu vào không hợp lệ: x", kExitError},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_code_of_error(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace tessavon::cli
