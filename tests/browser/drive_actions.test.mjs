// The Drive browser's actions against the real back end: downloads into a
// chosen folder, folder creation, rename, move, trash, restore, permanent
// deletion, empty trash, removing a shared item, share links with their
// history, thumbnails and the image preview, and failures in the banner.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { tempDir } from "./harness.mjs";
import {
  EMAIL, item, openTab, SVG_PICTURE, shots, signInFromDriveTab, startDriveSession, tabHost, waitRows,
} from "./drive_common.mjs";

let s, page, shell, server, ids, home;

// A share asks once before anything becomes public.
async function confirmShare() {
  const dialog = page.locator("dialog.share-confirm-dialog");
  await dialog.getByRole("button", { name: /^Tạo link công khai/ }).click();
  await dialog.waitFor({ state: "detached" });
}

before(async () => {
  // A home folder of the test's own: the split view's local pane opens there.
  home = tempDir("tessavon-drive-home-");
  process.env.HOME = home;
  fs.writeFileSync(path.join(home, "lên Drive.txt"), "từ máy tính");
  fs.writeFileSync(path.join(home, "thả vào.txt"), "kéo thả");
  s = await startDriveSession("tessavon-drive-actions-", {
    items: [
      { ref: "proj", name: "Dự án", folder: true },
      { ref: "inner", name: "kế hoạch.txt", parent: "proj", content: "kế hoạch quý" },
      { ref: "deep", name: "Lưu trữ", parent: "proj", folder: true },
      { ref: "a1", name: "ảnh 1.svg", content: SVG_PICTURE("#f59e0b"), mimeType: "image/svg+xml" },
      { ref: "a2", name: "ảnh 2.svg", content: SVG_PICTURE("#22c55e"), mimeType: "image/svg+xml" },
      { ref: "note", name: "ghi chú.txt", content: "xin chào Drive", mimeType: "text/plain" },
      { ref: "memo", name: "bản nháp.txt", content: "nháp", mimeType: "text/plain" },
      { ref: "shared", name: "chung.docx", sharedWithMe: true, content: "abc" },
      { ref: "old1", name: "cũ 1.txt", trashed: true, content: "1" },
      { ref: "old2", name: "cũ 2.txt", trashed: true, content: "2" },
      { ref: "old3", name: "cũ 3.txt", trashed: true, content: "3" },
    ],
  });
  ({ page, shell, server, ids } = s);
  await s.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: s.site.url });
  await signInFromDriveTab(page, server, "Google Drive");
});

after(async () => {
  await s?.stop();
});

const pane = () => tabHost(page, "Google Drive").locator(".drive-pane");
const row = (name) => pane().locator(".drive-table tbody tr", { hasText: name });
const ROOT = ["Dự án", "ảnh 1.svg", "ảnh 2.svg", "bản nháp.txt", "ghi chú.txt"];

async function waitFile(dir, name, timeout = 30000) {
  const deadline = Date.now() + timeout;
  const find = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isFile() && e.name === name) return p;
      if (e.isDirectory()) {
        const hit = find(p);
        if (hit) return hit;
      }
    }
    return null;
  };
  while (Date.now() < deadline) {
    const hit = find(dir);
    if (hit) {
      // Finished when the engine has renamed its part file into place.
      return hit;
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.fail(`${name} did not arrive in ${dir}`);
}

async function waitFor(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 150));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// A toast a step has waited for is marked as seen, so a later step waiting
// for the same text waits for a new one: the earlier one may still be up.
let toastsSeen = 0;
function toast(text) {
  const mark = String(++toastsSeen);
  return {
    async waitFor({ timeout = 30000 } = {}) {
      await page.waitForFunction(
        ([t, m]) => {
          const hit = [...document.querySelectorAll(".toast-item:not([data-test-seen])")].find((e) => e.textContent.includes(t));
          hit?.setAttribute("data-test-seen", m);
          return Boolean(hit);
        },
        [text, mark],
        { timeout },
      );
    },
    getByRole: (...args) => page.locator(`.toast-item[data-test-seen="${mark}"]`).getByRole(...args),
  };
}

async function menu(name, entry) {
  await row(name).click({ button: "right" });
  const m = page.locator(".drive-context-menu");
  await m.waitFor();
  await m.getByRole("menuitem", { name: entry, exact: true }).click();
  await m.waitFor({ state: "detached" });
}

// The download settings, saved as a person does in "Cài đặt hệ thống".
async function setDownloadSettings({ dir, ask }) {
  await page.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  await page.waitForFunction(() => !document.querySelector(".settings-header-bar .btn-primary").disabled);
  await page.locator("#setting-downloadDir").fill(dir);
  const box = page.locator(".switch-row", { hasText: "Hỏi thư mục mỗi lần tải về" }).locator("input");
  if ((await box.isChecked()) !== ask) await box.click();
  await page.getByRole("button", { name: "Lưu cấu hình" }).click();
  await page.getByText("Đã lưu và áp dụng cấu hình.").last().waitFor();
  await openTab(page, "Google Drive");
}

const currentTab = () => page.locator(".nav-item[aria-current=page] .nav-label").innerText();

test("a download goes to the Settings folder without a picker; the user stays and the toast leads to the queue", async () => {
  const target = tempDir("tessavon-tải về-");
  await setDownloadSettings({ dir: target, ask: false });
  await waitRows(pane(), ROOT);
  const calls = shell.dialogCalls.length;
  await row("ghi chú.txt").getByRole("button", { name: "Tải xuống ghi chú.txt", exact: true }).click();
  const t = toast("Đã thêm 1 mục vào hàng đợi tải về");
  await t.waitFor();
  assert.equal(shell.dialogCalls.length, calls, "no folder picker");
  assert.equal(await currentTab(), "Google Drive");
  const file = await waitFile(target, "ghi chú.txt");
  await waitFor(() => fs.readFileSync(file, "utf8") === "xin chào Drive", "the downloaded content");
  await t.getByRole("button", { name: "Xem hàng đợi" }).click();
  assert.equal(await currentTab(), "Trang chủ");
  await page.locator(".transfer-row", { hasText: "ghi chú.txt" }).waitFor();
  await openTab(page, "Google Drive");
});

test("asked every time, the picker opens in the Settings folder; a cancel downloads nothing", async () => {
  const settingsDir = tempDir("tessavon-cài đặt-");
  await setDownloadSettings({ dir: settingsDir, ask: true });
  const before = (await s.bridgeRef.current.call("list_transfers")).ok.tasks.length;
  shell.dialogAnswer = null;
  let calls = shell.dialogCalls.length;
  await row("ghi chú.txt").getByRole("button", { name: "Tải xuống ghi chú.txt", exact: true }).click();
  await waitFor(() => shell.dialogCalls.length === calls + 1, "the folder picker");
  assert.deepEqual(shell.dialogCalls[calls], {
    directory: true, multiple: false, defaultPath: settingsDir, title: "Chọn thư mục lưu tệp tải về",
  });
  assert.equal((await s.bridgeRef.current.call("list_transfers")).ok.tasks.length, before);

  const target = tempDir("tessavon-chọn-");
  shell.dialogAnswer = target;
  calls = shell.dialogCalls.length;
  await menu("Dự án", "Tải xuống đa luồng");
  await waitFor(() => shell.dialogCalls.length === calls + 1, "the folder picker");
  assert.equal(shell.dialogCalls[calls].defaultPath, settingsDir);
  await toast("Đã thêm 1 mục vào hàng đợi tải về").waitFor();
  const inner = await waitFile(target, "kế hoạch.txt");
  assert.match(inner, /Dự án/);

  // After the action the selection is cleared: nothing stays armed for the next one.
  await row("ảnh 2.svg").getByRole("checkbox").check();
  await row("bản nháp.txt").getByRole("checkbox").check();
  await pane().getByRole("button", { name: "Tải xuống tăng tốc (2)" }).click();
  await toast("Đã thêm 2 mục vào hàng đợi tải về").waitFor();
  await waitFile(target, "bản nháp.txt");
  await waitFile(target, "ảnh 2.svg");
  assert.equal(await pane().getByRole("button", { name: "Tải xuống tăng tốc (0)" }).isDisabled(), true);
  assert.equal(await row("ảnh 2.svg").getByRole("checkbox").isChecked(), false);
  assert.equal(await currentTab(), "Google Drive");
  shell.dialogAnswer = null;
});

test("a folder is created in the open folder; a blank name does nothing", async () => {
  await pane().getByRole("button", { name: "Tạo thư mục mới" }).click();
  const dialog = page.locator("dialog", { has: page.locator("#new-folder-input") });
  await dialog.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.id), "new-folder-input");
  await page.fill("#new-folder-input", "   ");
  await page.keyboard.press("Enter");
  assert.equal(await dialog.isVisible(), true);
  await page.fill("#new-folder-input", "  Báo cáo 2025 ");
  await shots(page, "drive-create-folder");
  await dialog.getByRole("button", { name: "Tạo thư mục" }).click();
  await toast('Đã tạo thư mục "Báo cáo 2025"').waitFor();
  await dialog.waitFor({ state: "detached" });
  await waitRows(pane(), ["Báo cáo 2025", "Dự án", ...ROOT.slice(1)]);
  const state = await server.driveState();
  const made = state.items.find((i) => i.name === "Báo cáo 2025");
  assert.equal(made.mimeType, "application/vnd.google-apps.folder");
  assert.deepEqual(made.parents, ["0AtvRootFolder"]);
});

test("rename: the same name sends nothing; a new name is saved on Drive", async () => {
  await menu("bản nháp.txt", "Đổi tên");
  const input = page.locator("#rename-drive-input");
  await input.waitFor();
  assert.equal(await input.inputValue(), "bản nháp.txt");
  await input.fill("  bản nháp.txt ");
  await page.keyboard.press("Enter");
  await input.waitFor({ state: "detached" });
  assert.equal((await item(server, ids.memo)).name, "bản nháp.txt");

  await menu("bản nháp.txt", "Đổi tên");
  await input.fill("");
  assert.equal(await page.getByRole("button", { name: "Lưu tên mới" }).isDisabled(), true);
  await input.fill("bản chính.txt");
  await shots(page, "drive-rename");
  await page.getByRole("button", { name: "Lưu tên mới" }).click();
  await toast('Đã đổi tên thành "bản chính.txt"').waitFor();
  await waitRows(pane(), ["Báo cáo 2025", "Dự án", "ảnh 1.svg", "ảnh 2.svg", "bản chính.txt", "ghi chú.txt"]);
  assert.equal((await item(server, ids.memo)).name, "bản chính.txt");
});

test("a failed rename keeps the dialog open and shows the error inside it", async () => {
  await server.fail("PATCH", "/drive/v3/files/.*", 403, 1);
  await menu("bản chính.txt", "Đổi tên");
  await page.locator("#rename-drive-input").fill("khác.txt");
  await page.getByRole("button", { name: "Lưu tên mới" }).click();
  const dialog = page.locator("dialog", { has: page.locator("#rename-drive-input") });
  const inside = dialog.locator(".error-banner");
  await inside.waitFor();
  // One sentence to read; Drive's own answer behind "Chi tiết".
  assert.equal(await inside.locator(".error-summary").innerText(), "Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.");
  assert.match(await inside.locator(".error-detail code").textContent(), /Lỗi Google Drive API \(403\)/);
  assert.equal(await inside.locator(".error-detail code").isVisible(), false);
  await inside.getByText("Chi tiết").click();
  assert.equal(await inside.locator(".error-detail code").isVisible(), true);
  assert.equal(await page.locator("#rename-drive-input").isVisible(), true);
  assert.equal(await page.locator("#rename-drive-input").inputValue(), "khác.txt");
  // Nothing behind the dialog, where it could not be read.
  assert.equal(await pane().locator(".error-banner").count(), 0);
  await shots(page, "drive-rename-error");
  await dialog.getByRole("button", { name: "Hủy" }).click();
  await page.locator("#rename-drive-input").waitFor({ state: "detached" });
  assert.equal((await item(server, ids.memo)).name, "bản chính.txt");
  // Opened again, the old error is gone.
  await menu("bản chính.txt", "Đổi tên");
  assert.equal(await dialog.locator(".error-banner").count(), 0);
  await dialog.getByRole("button", { name: "Hủy" }).click();
  await page.locator("#rename-drive-input").waitFor({ state: "detached" });
});

test("a failed new folder keeps the dialog open with the error inside it", async () => {
  await server.fail("POST", "/drive/v3/files", 403, 1, { reason: "insufficientFilePermissions", message: "The user does not have sufficient permissions for this file." });
  await pane().getByRole("button", { name: "Tạo thư mục mới" }).click();
  const dialog = page.locator("dialog", { has: page.locator("#new-folder-input") });
  await page.fill("#new-folder-input", "Không được tạo");
  await dialog.getByRole("button", { name: "Tạo thư mục" }).click();
  const inside = dialog.locator(".error-banner");
  await inside.waitFor();
  assert.equal(await inside.locator(".error-summary").innerText(), "Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.");
  assert.match(await inside.locator(".error-detail code").textContent(), /sufficient permissions/);
  assert.equal(await page.locator("#new-folder-input").inputValue(), "Không được tạo");
  assert.equal(await pane().locator(".error-banner").count(), 0);
  await shots(page, "drive-create-folder-error");
  await dialog.getByRole("button", { name: "Hủy" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.ok(!(await server.driveState()).items.some((i) => i.name === "Không được tạo"));
});

test("a rate limit that outlived the retries gets its own text, not the permission one", async () => {
  // Six attempts: the first and its five retries.
  await server.fail("GET", "/drive/v3/files", 403, 12, { reason: "userRateLimitExceeded", message: "User rate limit exceeded." });
  await page.keyboard.press("Control+r");
  const banner = pane().locator(".listing-failure");
  await banner.waitFor({ timeout: 30000 });
  const text = await banner.innerText();
  assert.match(text, /Google Drive đang giới hạn số yêu cầu/);
  assert.doesNotMatch(text, /không có quyền/);
  await shots(page, "drive-rate-limited");
  await server.clearFaults();
  // Drive answers again: "Thử lại" lists the folder, unless the page's quiet
  // refresh got there first and took the banner away under the pointer.
  await banner
    .getByRole("button", { name: "Thử lại" })
    .click({ timeout: 10000 })
    .catch(async (error) => {
      if ((await banner.count()) > 0) throw error;
    });
  await banner.waitFor({ state: "detached" });
});

test("move: the picker walks into a folder and the items leave the list", async () => {
  await row("bản chính.txt").getByRole("checkbox").check();
  await row("ghi chú.txt").getByRole("checkbox").check();
  await menu("ghi chú.txt", "Di chuyển tới...");
  const dialog = page.locator("dialog.move-dialog");
  await dialog.getByText("Di chuyển 2 mục tới thư mục...").waitFor();
  await dialog.locator(".move-folder-item", { hasText: "Dự án" }).click();
  await dialog.locator(".move-folder-item", { hasText: "Lưu trữ" }).waitFor();
  assert.deepEqual(await dialog.locator(".breadcrumb-btn").allInnerTexts(), ["Drive của tôi", "Dự án"]);
  await dialog.locator(".move-folder-item", { hasText: "Lưu trữ" }).click();
  await dialog.getByText("Không có thư mục con bên trong.").waitFor();
  await shots(page, "drive-move-picker");
  await dialog.locator(".breadcrumb-btn", { hasText: "Dự án" }).click();
  await dialog.locator(".move-folder-item", { hasText: "Lưu trữ" }).waitFor();
  await dialog.getByRole("button", { name: 'Di chuyển vào "Dự án"' }).click();
  await toast('Đã di chuyển 2 mục tới "Dự án"').waitFor();
  await waitRows(pane(), ["Báo cáo 2025", "Dự án", "ảnh 1.svg", "ảnh 2.svg"]);
  assert.deepEqual((await item(server, ids.note)).parents, [ids.proj]);
  assert.deepEqual((await item(server, ids.memo)).parents, [ids.proj]);
  assert.equal(await pane().getByRole("button", { name: "Tải xuống tăng tốc (0)" }).isDisabled(), true);
});

test("a file goes to the trash, is restored from there, and trash items are deleted for good", async () => {
  // Through the toolbar, whose button a screen reader names by what it does.
  await row("Báo cáo 2025").getByRole("checkbox", { name: "Chọn Báo cáo 2025" }).check();
  await pane().getByRole("button", { name: "Xóa 1 mục đã chọn", exact: true }).click();
  const dialog = page.locator("dialog.delete-dialog");
  await dialog.getByText("Mặc định các mục sẽ được chuyển vào Thùng rác Google Drive (có thể khôi phục trong 30 ngày).").waitFor();
  assert.equal(await dialog.locator("h1").innerText(), "Xóa mục trên Google Drive");
  assert.equal(await dialog.locator(".delete-preview-list li").innerText(), "[Thư mục] Báo cáo 2025");
  await shots(page, "drive-delete-dialog");
  await dialog.getByRole("button", { name: "Chuyển vào Thùng rác" }).click();
  await toast("Đã chuyển 1 mục vào Thùng rác").waitFor();
  await waitRows(pane(), ["Dự án", "ảnh 1.svg", "ảnh 2.svg"]);
  const made = (await server.driveState()).items.find((i) => i.name === "Báo cáo 2025");
  assert.equal(made.trashed, true);

  await pane().locator(".drive-space-btn", { hasText: "Thùng rác" }).click();
  await waitRows(pane(), ["Báo cáo 2025", "cũ 1.txt", "cũ 2.txt", "cũ 3.txt"]);
  await row("Báo cáo 2025").getByRole("button", { name: "Khôi phục", exact: true }).click();
  await toast("Đã khôi phục 1 mục từ Thùng rác").waitFor();
  await waitRows(pane(), ["cũ 1.txt", "cũ 2.txt", "cũ 3.txt"]);
  assert.equal((await item(server, made.id)).trashed, false);

  await row("cũ 1.txt").getByRole("checkbox").check();
  await row("cũ 2.txt").getByRole("checkbox").check();
  await pane().getByRole("button", { name: "Khôi phục (2)" }).waitFor();
  await menu("cũ 1.txt", "Xóa vĩnh viễn");
  await dialog.getByText("Các mục bên dưới sẽ bị xóa vĩnh viễn ngay lập tức và KHÔNG thể khôi phục.").waitFor();
  assert.equal(await dialog.locator(".delete-permanent-box input").isChecked(), true);
  // Unticking turns it back into a move to the trash, and the text follows at once.
  await dialog.locator(".delete-permanent-box input").uncheck();
  await dialog.getByRole("button", { name: "Chuyển vào Thùng rác" }).waitFor();
  await dialog.locator(".delete-permanent-box input").check();
  await dialog.getByRole("button", { name: "Xóa vĩnh viễn" }).click();
  await toast("Đã xóa vĩnh viễn 1 mục").waitFor();
  await waitRows(pane(), ["cũ 2.txt", "cũ 3.txt"]);
  assert.equal(await item(server, ids.old1), null);
  await shots(page, "drive-trash-after-delete");
});

test("emptying the trash removes everything in it", async () => {
  await pane().getByRole("button", { name: "Dọn sạch" }).click();
  const dialog = page.locator("dialog", { hasText: "Dọn sạch Thùng rác Google Drive?" });
  await dialog.waitFor();
  await shots(page, "drive-empty-trash-dialog");
  await dialog.getByRole("button", { name: "Xóa vĩnh viễn tất cả" }).click();
  await toast("Đã dọn sạch Thùng rác Google Drive").waitFor();
  await pane().getByText("Thư mục trống.").waitFor();
  assert.equal(await pane().getByRole("button", { name: "Dọn sạch" }).isDisabled(), true);
  const state = await server.driveState();
  assert.deepEqual(state.items.filter((i) => i.trashed), []);
});

test("removing a shared item asks without a permanent choice and reports Drive's refusal", async () => {
  await pane().locator(".drive-space-btn", { hasText: "Được chia sẻ" }).click();
  await waitRows(pane(), ["chung.docx"]);
  await row("chung.docx").getByRole("button", { name: "Xóa chung.docx" }).click();
  const dialog = page.locator("dialog.delete-dialog");
  await dialog.locator("h1", { hasText: "Gỡ khỏi Được chia sẻ" }).waitFor();
  assert.equal(await dialog.locator(".delete-permanent-box").count(), 0);
  assert.match(await dialog.innerText(), /cần gỡ trực tiếp trên drive\.google\.com\./);
  await shots(page, "drive-remove-shared-dialog");
  await dialog.getByRole("button", { name: "Gỡ khỏi Được chia sẻ" }).click();
  await dialog.waitFor({ state: "detached" });
  const banner = pane().locator(".error-banner");
  await banner.waitFor();
  assert.match(
    await banner.locator(".error-summary").innerText(),
    /^Không thể gỡ 1 mục: Tệp này được chia sẻ qua liên kết công khai hoặc nhóm/,
  );
  await banner.getByRole("button", { name: "Mở Google Drive" }).click();
  await waitFor(() => shell.openedUrls.includes("https://drive.google.com/drive/shared-with-me"), "the Drive page");
  await shots(page, "drive-remove-shared-refused");
  assert.equal((await item(server, ids.shared)).sharedWithMe, true);
  await waitRows(pane(), ["chung.docx"]);
  await banner.getByRole("button", { name: "Đóng thông báo lỗi" }).click();
});

test("share links are created, copied, kept in the history and revoked from it", async () => {
  await pane().locator(".drive-space-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane(), ["Báo cáo 2025", "Dự án", "ảnh 1.svg", "ảnh 2.svg"]);
  assert.equal(await pane().locator(".btn-share").isDisabled(), true, "nothing to share at the root");
  await row("ảnh 1.svg").getByRole("button", { name: "Lấy link chia sẻ ảnh 1.svg" }).click();
  await confirmShare();
  await toast("Đã sao chép 1 link chia sẻ (Chỉ xem) vào bộ nhớ tạm").waitFor();
  const banner = pane().locator(".share-result-banner");
  assert.equal(await banner.locator(".share-result-title").innerText(), "Đã tạo link công khai và sao chép vào bộ nhớ tạm (1 mục)");
  const url = await banner.locator(".share-result-url").innerText();
  assert.match(url, new RegExp(ids.a1));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), url);
  const perms = (await item(server, ids.a1)).permissions;
  assert.ok(perms.some((p) => p.type === "anyone" && p.role === "reader"), JSON.stringify(perms));
  await shots(page, "drive-share-banner");

  await menu("ảnh 2.svg", "Chia sẻ công khai (Chỉnh sửa)");
  await confirmShare();
  await toast("Đã sao chép 1 link chia sẻ (Chỉnh sửa) vào bộ nhớ tạm").waitFor();
  assert.ok((await item(server, ids.a2)).permissions.some((p) => p.type === "anyone" && p.role === "writer"));

  // Inside an ordinary folder with no selection the folder itself is shared.
  await pane().getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane(), ["Lưu trữ", "bản chính.txt", "ghi chú.txt", "kế hoạch.txt"]);
  await pane().getByRole("button", { name: "Chia sẻ thư mục" }).click();
  await confirmShare();
  await toast("Đã sao chép 1 link chia sẻ (Chỉ xem) vào bộ nhớ tạm").waitFor();
  assert.ok((await item(server, ids.proj)).permissions.some((p) => p.type === "anyone"));

  // Two links: two lines of name and URL on the clipboard.
  await row("ghi chú.txt").getByRole("checkbox").check();
  await row("kế hoạch.txt").getByRole("checkbox").check();
  await pane().getByRole("button", { name: "Chia sẻ (2)" }).click();
  await confirmShare();
  await toast("Đã sao chép 2 link chia sẻ (Chỉ xem) vào bộ nhớ tạm").waitFor();
  // The links come in the order their items finished.
  const text = await page.evaluate(() => navigator.clipboard.readText());
  const lines = text.split("\n");
  assert.deepEqual(lines.map((l) => l.split(": ")[0]).sort(), ["ghi chú.txt", "kế hoạch.txt"]);
  assert.ok(lines.every((l) => /^.+: https:\/\/drive\.google\.com\/file\/d\//.test(l)), text);
  const names = (await banner.locator(".share-result-url").innerText()).split(", ");
  assert.deepEqual(names, lines.map((l) => l.split(": ")[0]));

  // The other tab shows the same history.
  await openTab(page, "Tải lên");
  const history = tabHost(page, "Tải lên").getByRole("button", { name: "Lịch sử link đã chia sẻ" });
  assert.equal(await history.getAttribute("title"), "Lịch sử link đã chia sẻ (5)");
  await history.click();
  const dialog = page.locator("dialog.share-history-dialog");
  await dialog.waitFor();
  const rows = dialog.locator(".share-history-row");
  assert.equal(await rows.count(), 5);
  assert.deepEqual(await rows.locator(".share-history-name").allInnerTexts(), [...names, "Dự án", "ảnh 2.svg", "ảnh 1.svg"]);
  assert.match(await rows.nth(3).locator(".share-history-url").innerText(), /^Được chỉnh sửa • https:/);
  await shots(page, "drive-share-history");
  await rows.nth(3).getByRole("button", { name: "Thu hồi quyền chia sẻ công khai ảnh 2.svg" }).click();
  await toast("Đã thu hồi quyền chia sẻ công khai của 1 mục").waitFor();
  assert.equal(await rows.count(), 4);
  assert.ok(!(await item(server, ids.a2)).permissions.some((p) => p.type === "anyone"));
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("tessavon-share-history")));
  assert.equal(stored.length, 4);
  await dialog.getByRole("button", { name: "Xóa lịch sử cục bộ" }).click();
  await dialog.getByText("Chưa có link chia sẻ nào được tạo gần đây.").waitFor();
  await dialog.getByRole("button", { name: "Đóng" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await history.getAttribute("title"), "Lịch sử link đã chia sẻ (0)");
  assert.equal(await page.evaluate(() => localStorage.getItem("tessavon-share-history")), "[]");
  // Revoking from the menu leaves the Drive item without a public link.
  await openTab(page, "Google Drive");
  await menu("ghi chú.txt", "Thu hồi link công khai");
  await toast("Đã thu hồi quyền chia sẻ công khai của 1 mục").waitFor();
  assert.ok(!(await item(server, ids.note)).permissions.some((p) => p.type === "anyone"));
  await pane().locator(".share-result-banner").getByRole("button", { name: "Đóng thông báo chia sẻ" }).click();
  await pane().locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
});

test("grid thumbnails and the image preview with its arrows", async () => {
  await waitRows(pane(), ["Báo cáo 2025", "Dự án", "ảnh 1.svg", "ảnh 2.svg"]);
  await pane().getByRole("button", { name: "Dạng thẻ" }).click();
  const img = pane().locator(".drive-card", { hasText: "ảnh 1" }).locator("img.drive-card-img");
  await img.waitFor();
  assert.match(await img.getAttribute("src"), /^data:image\//);
  await shots(page, "drive-grid-thumbnails");
  await pane().getByRole("button", { name: "Xem trước ảnh ảnh 1.svg" }).click();
  const box = page.locator("dialog.lightbox-dialog[aria-labelledby=drive-lightbox-title]");
  await box.locator("img.lightbox-img").waitFor();
  assert.match(await box.locator(".lightbox-subtitle").innerText(), /Ảnh 1 \/ 2$/);
  assert.equal(await box.getByRole("button", { name: "Ảnh trước" }).count(), 0);
  await shots(page, "drive-lightbox");
  await page.keyboard.press("ArrowRight");
  await box.locator(".lightbox-title", { hasText: "ảnh 2.svg" }).waitFor();
  assert.match(await box.locator(".lightbox-subtitle").innerText(), /Ảnh 2 \/ 2$/);
  assert.equal(await box.getByRole("button", { name: "Ảnh tiếp theo" }).count(), 0);
  await page.keyboard.press("ArrowRight");
  await box.locator(".lightbox-title", { hasText: "ảnh 2.svg" }).waitFor();
  await box.getByRole("button", { name: "Ảnh trước" }).click();
  await box.locator(".lightbox-title", { hasText: "ảnh 1.svg" }).waitFor();
  await box.getByRole("button", { name: "Xóa" }).click();
  await box.waitFor({ state: "detached" });
  const dialog = page.locator("dialog.delete-dialog");
  await dialog.locator(".delete-preview-list li", { hasText: "ảnh 1.svg" }).waitFor();
  await dialog.getByRole("button", { name: "Hủy" }).click();
  await dialog.waitFor({ state: "detached" });
  // Space opens the preview of the one selected image.
  await pane().locator(".drive-card", { hasText: "ảnh 2" }).locator(".drive-card-check").check();
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press(" ");
  await box.locator(".lightbox-title", { hasText: "ảnh 2.svg" }).waitFor();
  await page.keyboard.press("Escape");
  await box.waitFor({ state: "detached" });
  await pane().getByRole("button", { name: "Danh sách", exact: true }).click();
});

test("the context menu stays inside the window near its bottom-right corner", async () => {
  await row("ảnh 2.svg").evaluate((el) =>
    el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 1210, clientY: 780, button: 2 })),
  );
  const m = page.locator(".drive-context-menu");
  await m.waitFor();
  const styles = await m.evaluate((el) => [el.style.left, el.style.top]);
  assert.deepEqual(styles, ["990px", "460px"]);
  assert.deepEqual(await m.getByRole("menuitem").allInnerTexts(), [
    "Xem trước ảnh", "Tải xuống đa luồng", "Chia sẻ công khai (Chỉ xem)", "Chia sẻ công khai (Chỉnh sửa)",
    "Thu hồi link công khai", "Đổi tên", "Di chuyển tới...", "Xóa",
  ]);
  // Above the toasts and the drop overlay, which share that corner.
  // (Neither is shown now: their layers are read from stand-ins of their class.)
  const [menuZ, toastZ, overlayZ] = await page.evaluate(() => {
    const layer = (cls) => {
      const probe = document.createElement("div");
      probe.className = cls;
      document.body.append(probe);
      const z = Number(getComputedStyle(probe).zIndex);
      probe.remove();
      return z;
    };
    return [Number(getComputedStyle(document.querySelector(".drive-context-menu")).zIndex), layer("toast-viewport"), layer("global-drop-overlay")];
  });
  assert.ok(menuZ > toastZ && menuZ > overlayZ, `menu ${menuZ}, toasts ${toastZ}, overlay ${overlayZ}`);
  await shots(page, "drive-context-menu");
  await page.keyboard.press("Escape");
  await m.waitFor({ state: "detached" });
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
  const auth = (await s.bridgeRef.current.call("get_auth_status")).ok;
  assert.equal(auth.userEmail, EMAIL);
});

test("the split view hands local files to the open Drive folder and the folder shows them", async () => {
  await openTab(page, "Tải lên");
  const host = tabHost(page, "Tải lên");
  const drive = host.locator(".drive-pane");
  const local = host.getByRole("region", { name: "Trình duyệt máy tính" });
  await drive.getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(drive, ["Lưu trữ", "bản chính.txt", "ghi chú.txt", "kế hoạch.txt"]);
  await local.getByRole("checkbox", { name: "Chọn lên Drive.txt" }).check();
  await local.getByRole("button", { name: "Tải lên Drive (1)" }).click();
  await toast('Đã thêm 1 mục vào hàng đợi tải lên "Dự án"').waitFor();
  assert.equal(await currentTab(), "Tải lên", "the user stays beside the panes");
  await waitFor(async () => (await server.driveState()).items.some((i) => i.name === "lên Drive.txt" && i.parents[0] === ids.proj), "the upload");
  // The completed upload refreshes the open folder.
  await openTab(page, "Tải lên");
  await waitRows(drive, ["Lưu trữ", "bản chính.txt", "ghi chú.txt", "kế hoạch.txt", "lên Drive.txt"]);
  assert.equal(await drive.getByRole("button", { name: "Tải xuống (0)" }).isDisabled(), true);
  await shots(page, "drive-split-after-upload");

  // A file dropped on the window goes to the Drive folder that is open.
  await shell.emit("window:drag-enter", { paths: [path.join(home, "thả vào.txt")], position: { x: 40, y: 40 } });
  assert.match(await page.locator(".global-drop-overlay").innerText(), /Drive của tôi \/ Dự án/);
  await shell.emit("window:drag-drop", { paths: [path.join(home, "thả vào.txt")], position: { x: 40, y: 40 } });
  await waitFor(async () => (await server.driveState()).items.some((i) => i.name === "thả vào.txt" && i.parents[0] === ids.proj), "the dropped upload");

  // Asked every time (set above), the picker starts in the Settings folder here too.
  await openTab(page, "Tải lên");
  const stored = (await s.bridgeRef.current.call("get_settings")).ok;
  assert.equal(stored.askDownloadFolder, true);
  shell.dialogAnswer = null;
  const calls = shell.dialogCalls.length;
  await drive.locator(".drive-table tbody tr", { hasText: "kế hoạch.txt" }).getByRole("button", { name: "Tải xuống kế hoạch.txt", exact: true }).click();
  await waitFor(() => shell.dialogCalls.length === calls + 1, "the folder picker");
  assert.equal(shell.dialogCalls[calls].defaultPath, stored.downloadDir);
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});
