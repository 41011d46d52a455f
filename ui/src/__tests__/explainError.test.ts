import { describe, expect, it } from "vitest";
import { explainError, hasAddress } from "../lib/explainError";

// The texts the program really sends: a command's error, a task's stored
// errorMessage, the updater's failures.
describe("errors for people", () => {
  it.each([
    [
      "Lỗi mạng HTTP: unusable range answer from http://127.0.0.1:4321/drive/v3/files/x?alt=media: asked for bytes 106-49151 and got the whole file (200)",
      "Kết nối với máy chủ bị ngắt giữa chừng hoặc máy chủ trả lời sai; hãy thử lại sau ít phút.",
    ],
    [
      "the update server could not be reached: https://updates.example/latest.json — Could not resolve host: updates.example",
      "Không kết nối được tới máy chủ; hãy kiểm tra kết nối Internet rồi thử lại.",
    ],
    [
      "Lỗi mạng HTTP: Couldn't connect to server — Failed to connect to 127.0.0.1 port 9: Connection refused",
      "Không kết nối được tới máy chủ; hãy kiểm tra kết nối Internet rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (403): The user does not have sufficient permissions for this file.",
      "Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.",
    ],
    [
      "Lỗi Google Drive API (403): The user's Drive storage quota has been exceeded. storageQuotaExceeded",
      "Drive đã hết dung lượng; hãy giải phóng chỗ trống trên Drive rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (403): User rate limit exceeded.",
      "Google Drive đang giới hạn số yêu cầu và các lần thử lại chưa qua; hãy đợi vài phút rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (401): Invalid Credentials",
      "Phiên đăng nhập Google đã hết hạn hoặc bị thu hồi; hãy đăng nhập lại.",
    ],
    [
      "Lỗi Google Drive API (404): File not found: 1AbCdEfGhIjK.",
      "Không tìm thấy tệp trên Drive (có thể đã bị xóa, chuyển đi hoặc bị thu hồi quyền); hãy làm mới danh sách.",
    ],
    [
      "Lỗi Google Drive API (503): Backend Error",
      "Google Drive đang gặp sự cố; hãy thử lại sau ít phút.",
    ],
    [
      "Lỗi Google Drive API (400): Invalid Value",
      "Google Drive từ chối yêu cầu này; hãy kiểm tra lại tệp rồi thử lại.",
    ],
    [
      "Lỗi Google Drive API (422): Tệp nguồn đã thay đổi trong khi tải lên, hãy thử lại: /home/a/b.iso",
      "Tệp trên máy đã thay đổi trong lúc tải lên; hãy thử lại khi tệp không còn bị sửa.",
    ],
    [
      "Lỗi kiểm tra tệp: SHA-256 của tệp tải về không khớp với Google Drive (mong đợi 1, thực tế 2).",
      "Tệp không khớp với bản trên Drive khi kiểm tra (dữ liệu hỏng hoặc tệp vừa đổi) nên không được giữ; hãy thử lại.",
    ],
    [
      "Lỗi Google Drive API (422): Kiểm tra MD5 không khớp (mong đợi 1, thực tế 2).",
      "Dữ liệu nhận được không khớp với tệp trên Drive (tệp có thể vừa đổi); hãy thử lại.",
    ],
    [
      "Lỗi đọc/ghi tệp: Permission denied (os error 13)",
      "Không có quyền đọc hoặc ghi thư mục này trên máy; hãy chọn thư mục khác hoặc cấp quyền cho nó.",
    ],
    [
      "Lỗi đọc/ghi tệp: No space left on device (os error 28)",
      "Ổ đĩa trên máy đã đầy; hãy giải phóng chỗ trống rồi thử lại.",
    ],
    [
      "Lỗi đọc/ghi tệp: Input/output error (os error 5)",
      "Không đọc hoặc ghi được tệp trên máy; hãy kiểm tra ổ đĩa và quyền của thư mục rồi thử lại.",
    ],
    [
      "Không mở được vị trí tệp: Lỗi đọc/ghi tệp: no file manager is installed to open the folder (no application opens folders (inode/directory); the folder is /home/an/Tải về)",
      "Không mở được vị trí tệp: Trên máy không có ứng dụng nào mở được thư mục (chưa cài trình quản lý tệp); hãy cài một trình quản lý tệp như Nautilus, Thunar hoặc PCManFM, hoặc sao chép đường dẫn của tệp để mở ở chỗ khác.",
    ],
    [
      "Lỗi đọc/ghi tệp: no file manager is installed to open the folder (xdg-open exited with status 3)",
      "Trên máy không có ứng dụng nào mở được thư mục (chưa cài trình quản lý tệp); hãy cài một trình quản lý tệp như Nautilus, Thunar hoặc PCManFM, hoặc sao chép đường dẫn của tệp để mở ở chỗ khác.",
    ],
    [
      "Lỗi cơ sở dữ liệu SQLite: database is locked",
      "Không lưu được dữ liệu của ứng dụng trên máy; hãy kiểm tra ổ đĩa rồi khởi động lại Tessavon.",
    ],
    [
      "Lỗi xác thực Google OAuth: Bạn chưa đăng nhập tài khoản Google Drive.",
      "Bạn chưa đăng nhập Google Drive; hãy đăng nhập để tiếp tục.",
    ],
    ["the update server answered 404", "Máy chủ cập nhật chưa trả lời được; hãy thử lại sau."],
    [
      "update signature does not verify: wrong key id",
      "Bản cập nhật tải về không khớp chữ ký nên đã bị bỏ; hãy thử lại sau.",
    ],
  ])("%s", (raw, summary) => {
    const shown = explainError(raw);
    expect(shown.summary).toBe(summary);
    expect(shown.detail).toBe(raw);
  });

  it.each([
    // Our own sentences stay, without the technical prefix or the id of the batch item.
    [
      "1tv00000000000000000003: Dữ liệu đầu vào không hợp lệ: Tên mới không được để trống.",
      "Tên mới không được để trống.",
    ],
    [
      "Dữ liệu đầu vào không hợp lệ: Tên không phải UTF-8 hợp lệ nên không thể dùng (hãy đổi tên): /home/a/\ufffd.txt",
      "Tên không phải UTF-8 hợp lệ nên không thể dùng (hãy đổi tên).",
    ],
    ["Đã hủy truyền tải", "Đã hủy truyền tải."],
  ])("keeps our own words: %s", (raw, summary) => {
    expect(explainError(raw).summary).toBe(summary);
  });

  it("says something useful for an unknown English failure, keeping it for Chi tiết", () => {
    const shown = explainError("Command frobnicate not found");
    expect(shown.summary).toMatch(/^Đã có lỗi/);
    expect(shown.detail).toBe("Command frobnicate not found");
    expect(explainError("").detail).toBeNull();
    expect(explainError(undefined).summary).toMatch(/^Đã có lỗi/);
  });

  it("never puts an address in the sentence", () => {
    for (const raw of [
      "Lỗi mạng HTTP: bad answer from https://www.googleapis.com/drive/v3/files",
      "Không mở được http://127.0.0.1:9/x: lỗi",
      "Thư mục tải về đã bị thay bằng một liên kết hoặc tệp: file:///tmp/x",
    ]) {
      expect(hasAddress(explainError(raw).summary)).toBe(false);
    }
  });
});
