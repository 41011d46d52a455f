/*
 * Checks the user-facing message of each AppError variant and the JSON string form sent over IPC.
 * It also checks which causes that form carries, the cause and debug texts, and how Result and
 * TV_TRY pass an error up. The IPC text is the message followed by the cause chain for HTTP errors
 * only, written as one quoted and escaped JSON string.
 */
#include "base/error.hpp"

#include <nlohmann/json.hpp>

#include "base/ipc_error.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(AppErrorTest, MessagesOfEveryVariant) {
  struct Case {
    AppError error;
    std::string expected;
  };
  const Case cases[] = {
      {AppError::io(LibraryError{"disk gone", {}}), "Lỗi đọc/ghi tệp: disk gone"},
      {AppError::http(HttpError{HttpErrorKind::Connect, "connect failed", {}}),
       "Lỗi mạng HTTP: connect failed"},
      {AppError::database(LibraryError{"no such table", {}}),
       "Lỗi cơ sở dữ liệu SQLite: no such table"},
      {AppError::auth("hết hạn"), "Lỗi xác thực Google OAuth: hết hạn"},
      {AppError::drive_api(404, "File not found"), "Lỗi Google Drive API (404): File not found"},
      {AppError::drive_api(500, ""), "Lỗi Google Drive API (500): "},
      {AppError::paused(), "Đã tạm dừng truyền tải"},
      {AppError::cancelled(), "Đã hủy truyền tải"},
      {AppError::invalid_input("Tên mới không được để trống."),
       "Dữ liệu đầu vào không hợp lệ: Tên mới không được để trống."},
      {AppError::json("expected value"), "Lỗi JSON: expected value"},
      {AppError::checksum("SHA-256 không khớp."), "Lỗi kiểm tra tệp: SHA-256 không khớp."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.expected);
    // The IPC form must parse as a single JSON string equal to the plain message. None of these
    // rows carries a cause, so nothing is appended.
    EXPECT_EQ(nlohmann::json::parse(app_error_to_ipc(c.error)), nlohmann::json(c.expected));
  }
}

TEST(AppErrorTest, IpcAppendsHttpCausesOnly) {
  HttpError none{HttpErrorKind::Request, "send failed", {}};
  EXPECT_EQ(ipc_error_text(AppError::http(none)), "Lỗi mạng HTTP: send failed");

  // Each cause is appended in list order after an em-dash separator. An empty cause still adds its
  // separator, as the next case shows.
  HttpError two_deep{HttpErrorKind::Connect, "send failed", {"connect refused", "os error 111"}};
  EXPECT_EQ(ipc_error_text(AppError::http(two_deep)),
            "Lỗi mạng HTTP: send failed — connect refused — os error 111");

  HttpError empty_cause{HttpErrorKind::Body, "body", {""}};
  EXPECT_EQ(ipc_error_text(AppError::http(empty_cause)), "Lỗi mạng HTTP: body — ");

  // Causes of io, database and json errors stay out of the IPC text even when they are present.
  for (auto e : {AppError::io(LibraryError{"io", {"deeper"}}),
                 AppError::database(LibraryError{"db", {"deeper"}}),
                 AppError::json(LibraryError{"js", {"deeper"}})}) {
    EXPECT_EQ(ipc_error_text(e).find("deeper"), std::string::npos);
  }
}

TEST(AppErrorTest, IpcEscapesQuotesAndBackslashes) {
  auto ipc = app_error_to_ipc(AppError::invalid_input(R"(a "b" \c)"));
  EXPECT_EQ(ipc, R"("Dữ liệu đầu vào không hợp lệ: a \"b\" \\c")");
}

TEST(AppErrorTest, CausesAndDebugForm) {
  // io_errno renders the system's text for the error number and then the number itself, as errno 2
  // shows.
  EXPECT_EQ(AppError::io_errno(2).cause(), "No such file or directory (os error 2)");
  EXPECT_FALSE(AppError::auth("x").cause().has_value());
  EXPECT_FALSE(AppError::paused().cause().has_value());
  EXPECT_EQ(AppError::drive_api(403, "no").debug_string(),
            R"(DriveApi { status: 403, message: "no" })");
  EXPECT_EQ(AppError::cancelled().debug_string(), "Cancelled");
  EXPECT_FALSE(AppError::checksum("x").cause().has_value());
  // The debug form names the variant and then its fields. It quotes text values, with struct-like
  // braces for drive_api and a bare name for cancelled.
  EXPECT_EQ(AppError::checksum("x").debug_string(), R"(Checksum("x"))");
  // A checksum error carries no HTTP status and reports 0.
  EXPECT_EQ(AppError::checksum("x").status(), 0);
}

// Returns an invalid_input error for zero or negative input. Otherwise the int converts into a
// successful Result.
Result<int> parse_positive(int v) {
  if (v <= 0) return fail(AppError::invalid_input("âm"));
  return v;
}
Result<int> doubled(int v) {
  // TV_TRY yields the value of a success and otherwise returns the error from doubled at once, so
  // -1 never reaches the multiplication.
  return TV_TRY(parse_positive(v)) * 2;
}

TEST(AppErrorTest, TryPropagates) {
  EXPECT_EQ(doubled(4).value(), 8);
  ASSERT_FALSE(doubled(-1).has_value());
  EXPECT_EQ(doubled(-1).error().text(), "âm");
}

}  // namespace
}  // namespace tessavon
