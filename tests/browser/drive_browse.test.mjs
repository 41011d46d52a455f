// Browsing Google Drive in both tabs against the real back end: signing in
// from the empty state, Drive của tôi, a folder, the three other spaces, search,
// filters and sorting, the grid, the split divider, stored paths, refreshes
// and the error banner.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { tempDir } from "./harness.mjs";
import {
  crumbs, EMAIL, openTab, SVG_PICTURE, rowNames, shots, signInFromDriveTab, startDriveSession, tabHost, waitCrumbs, waitRows,
} from "./drive_common.mjs";

const MB = 1_048_576;
let s, page, shell, server, ids;

before(async () => {
  s = await startDriveSession("tessavon-drive-browse-", {
    sharedDrives: [{ ref: "team", name: "Nhóm Marketing" }],
    items: [
      { ref: "proj", name: "Dự án", folder: true },
      { ref: "r10", name: "báo cáo 10.pdf", parent: "proj", content: "mười", mimeType: "application/pdf" },
      { ref: "r2", name: "báo cáo 2.pdf", parent: "proj", content: "hai", mimeType: "application/pdf" },
      { ref: "pics", name: "Ảnh", parent: "proj", folder: true },
      { ref: "cover", name: "ảnh bìa.svg", content: SVG_PICTURE("#0ea5e9"), mimeType: "image/svg+xml" },
      { ref: "note", name: "ghi chú.txt", content: "xin chào", mimeType: "text/plain" },
      { ref: "zip", name: "Zeta.zip", size: 2 * MB, mimeType: "application/zip" },
      { ref: "shared", name: "chung.docx", sharedWithMe: true, content: "abc" },
      { ref: "plan", name: "kế hoạch.xlsx", drive: "team", content: "k" },
      { ref: "old", name: "cũ.txt", trashed: true, content: "t" },
    ],
  });
  ({ page, shell, server, ids } = s);
});

after(async () => {
  await s?.stop();
});

const drivePane = () => tabHost(page, "Tải lên").locator(".drive-pane");
const sharedPane = () => tabHost(page, "Google Drive").locator(".drive-pane");

test("signed out, the Drive tab offers the sign-in and then lists Drive của tôi", async () => {
  await openTab(page, "Tải lên");
  const box = tabHost(page, "Tải lên").locator(".drive-signed-out");
  await box.waitFor();
  assert.match(await box.innerText(), /Đăng nhập tài khoản Google của bạn để duyệt thư mục/);
  assert.equal(await tabHost(page, "Tải lên").locator(".split-resizer").count(), 0, "no split view while signed out");
  await shots(page, "drive-signed-out");
  await signInFromDriveTab(page, server);
  const pane = drivePane();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
  assert.deepEqual(await crumbs(pane), ["Drive của tôi"]);
  assert.equal(await pane.locator(".filter-meta").innerText(), "4 mục");
  assert.equal(await pane.locator(".drive-table tbody tr").nth(0).locator(".col-size").innerText(), "—");
  assert.equal(await pane.locator(".drive-table tbody tr").nth(3).locator(".col-size").innerText(), "2.0 MB");
  assert.equal(await pane.getByRole("status").first().innerText(), "Hiển thị 4 mục, sắp xếp theo tên (tăng dần)");
  // The split view is on by default with its divider.
  const layout = tabHost(page, "Tải lên").locator(".drive-split-layout");
  assert.match(await layout.getAttribute("class"), /is-split/);
  assert.equal(await layout.locator(".split-resizer").getAttribute("aria-valuenow"), "50");
  await shots(page, "drive-my-drive");
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});

test("opening a folder, its crumbs and going back; the path is stored", async () => {
  const pane = drivePane();
  await pane.getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  assert.deepEqual(await crumbs(pane), ["Drive của tôi", "Dự án"]);
  const stored = await page.evaluate(() => localStorage.getItem("tessavon-drive-crumbs"));
  assert.deepEqual(JSON.parse(stored), [{ id: "root", name: "Drive của tôi" }, { id: ids.proj, name: "Dự án" }]);
  await pane.getByRole("button", { name: "Ảnh", exact: true }).click();
  await pane.getByText("Thư mục trống.").waitFor();
  assert.deepEqual(await crumbs(pane), ["Drive của tôi", "Dự án", "Ảnh"]);
  await shots(page, "drive-empty-folder");
  await pane.locator(".breadcrumb-btn", { hasText: "Dự án" }).click();
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  assert.deepEqual(await crumbs(pane), ["Drive của tôi", "Dự án"]);
});

test("sorting by a header flips or sets the direction; folders stay first by size", async () => {
  const pane = drivePane();
  const byName = pane.locator("th", { hasText: "Tên tệp / Thư mục" });
  assert.equal(await byName.getAttribute("aria-sort"), "ascending");
  await byName.locator(".sort-btn").click();
  await waitRows(pane, ["Ảnh", "báo cáo 10.pdf", "báo cáo 2.pdf"]);
  assert.equal(await byName.getAttribute("aria-sort"), "descending");
  const bySize = pane.locator("th", { hasText: "Kích thước" });
  await bySize.locator(".sort-btn").click();
  assert.equal(await bySize.getAttribute("aria-sort"), "descending");
  // "mười" is 5 bytes in UTF-8, "hai" 3.
  await waitRows(pane, ["Ảnh", "báo cáo 10.pdf", "báo cáo 2.pdf"]);
  await bySize.locator(".sort-btn").click();
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  assert.equal(await pane.getByRole("status").first().innerText(), "Hiển thị 3 mục, sắp xếp theo kích thước (tăng dần)");
  await pane.locator("th", { hasText: "Tên tệp / Thư mục" }).locator(".sort-btn").click();
  await pane.locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
});

test("type chips, the quick filter and the size filter narrow the list; reset clears them", async () => {
  const pane = drivePane();
  const chips = pane.locator(".local-roots .local-root-chip");
  assert.deepEqual(await chips.allInnerTexts(), ["Tất cả", "Thư mục", "Hình ảnh", "Video / Âm thanh", "Tài liệu", "Tệp nén", "Khác"]);
  await chips.filter({ hasText: "Thư mục" }).click();
  await waitRows(pane, ["Dự án"]);
  await chips.filter({ hasText: "Tệp nén" }).click();
  await waitRows(pane, ["Zeta.zip"]);
  assert.match(await chips.filter({ hasText: "Tệp nén" }).getAttribute("class"), /active/);
  await chips.filter({ hasText: "Tất cả" }).click();
  await pane.getByLabel("Lọc nhanh theo tên hoặc đuôi tệp").fill(".SVG");
  await waitRows(pane, ["ảnh bìa.svg"]);
  await pane.getByLabel("Lọc nhanh theo tên hoặc đuôi tệp").fill("");
  await pane.getByLabel("Lọc theo dung lượng").selectOption("medium");
  await waitRows(pane, ["Zeta.zip"]);
  await pane.getByLabel("Lọc theo dung lượng").selectOption("small");
  await waitRows(pane, ["ảnh bìa.svg", "ghi chú.txt"]);
  assert.equal(await pane.locator(".filter-meta").innerText(), "2 mục");
  await pane.getByLabel("Lọc nhanh theo tên hoặc đuôi tệp").fill("không có");
  await pane.getByText("Không có mục nào khớp với bộ lọc hiện tại.").waitFor();
  await shots(page, "drive-filtered-empty");
  await pane.getByRole("button", { name: "Xóa bộ lọc" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
  assert.equal(await pane.getByRole("button", { name: "Xóa bộ lọc" }).count(), 0);
  assert.equal(await pane.getByLabel("Lọc theo dung lượng").inputValue(), "all");
});

test("selection: select-all counts hidden ids in the header but actions see only visible ones", async () => {
  const pane = drivePane();
  await pane.getByRole("checkbox", { name: "Chọn tất cả" }).check();
  assert.equal(await pane.getByRole("button", { name: "Tải xuống (4)" }).isEnabled(), true);
  await pane.getByLabel("Lọc nhanh theo tên hoặc đuôi tệp").fill("ghi");
  await waitRows(pane, ["ghi chú.txt"]);
  assert.equal(await pane.locator(".pane-header-actions .btn-danger").innerText(), "(4)");
  await pane.locator(".pane-header-actions .btn-danger").click();
  const dialog = page.locator("dialog.delete-dialog");
  await dialog.waitFor();
  assert.equal(await dialog.locator(".delete-preview-list li").count(), 1);
  assert.equal(await dialog.locator(".delete-preview-list li").innerText(), "[Tệp] ghi chú.txt");
  await dialog.getByRole("button", { name: "Hủy" }).click();
  await dialog.waitFor({ state: "detached" });
  await pane.getByLabel("Lọc nhanh theo tên hoặc đuôi tệp").fill("");
  await pane.getByRole("checkbox", { name: "Chọn tất cả" }).uncheck();
  assert.equal(await pane.getByRole("button", { name: "Tải xuống (0)" }).isDisabled(), true);
});

test("the grid shows cards with thumbnails and opens folders from their title", async () => {
  const pane = drivePane();
  await pane.getByRole("button", { name: "Dạng thẻ" }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem("tessavon-view-mode")), "grid");
  const cards = pane.locator(".drive-grid .drive-card");
  await cards.first().waitFor();
  assert.equal(await cards.count(), 4);
  const cover = cards.filter({ hasText: "ảnh bìa" });
  assert.equal(await cover.locator(".drive-card-media-btn").getAttribute("aria-label"), "Xem trước ảnh ảnh bìa.svg");
  await pane.locator(".grid-select-all input").check();
  assert.equal(await pane.locator(".drive-card.selected").count(), 4);
  await pane.locator(".grid-select-all input").uncheck();
  await shots(page, "drive-grid");
  await pane.locator(".drive-card-folder-link", { hasText: "Dự án" }).click();
  await pane.locator(".drive-card", { hasText: "báo cáo 2" }).waitFor();
  assert.deepEqual(await crumbs(pane), ["Drive của tôi", "Dự án"]);
  await pane.getByLabel("Lọc nhanh theo tên hoặc đuôi tệp").fill("zzz");
  await pane.getByText("Không có tệp hoặc thư mục nào khớp bộ lọc hiện tại.").waitFor();
  await pane.getByLabel("Lọc nhanh theo tên hoặc đuôi tệp").fill("");
  await pane.getByRole("button", { name: "Danh sách", exact: true }).click();
  await pane.locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
});

test("the Google Drive tab switches between the four spaces", async () => {
  await openTab(page, "Google Drive");
  const pane = sharedPane();
  const spaces = pane.locator(".drive-space-btn");
  assert.deepEqual(await spaces.allInnerTexts(), ["Drive của tôi", "Được chia sẻ", "Bộ nhớ dùng chung", "Thùng rác"]);
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
  assert.equal(await tabHost(page, "Google Drive").locator(".split-resizer").count(), 0);
  await shots(page, "shared-my-drive");

  await spaces.filter({ hasText: "Được chia sẻ" }).click();
  await waitRows(pane, ["chung.docx"]);
  assert.equal(await spaces.filter({ hasText: "Được chia sẻ" }).getAttribute("aria-pressed"), "true");
  assert.equal(await pane.getByRole("button", { name: "Tải tệp lên đây" }).isDisabled(), true);
  assert.equal(await pane.getByRole("button", { name: "Chia sẻ (0)" }).isDisabled(), true);
  await shots(page, "shared-with-me");

  await spaces.filter({ hasText: "Bộ nhớ dùng chung" }).click();
  await waitRows(pane, ["Nhóm Marketing"]);
  const row = pane.locator(".drive-table tbody tr").first();
  assert.deepEqual(await row.locator(".row-actions button").allInnerTexts(), ["Mở"]);
  await row.click({ button: "right" });
  assert.equal(await page.locator(".drive-context-menu").count(), 0, "no menu in the shared-drives list");
  await row.getByRole("button", { name: "Mở" }).click();
  await waitRows(pane, ["kế hoạch.xlsx"]);
  assert.deepEqual(await crumbs(pane), ["Bộ nhớ dùng chung", "Nhóm Marketing"]);
  assert.equal(await pane.getByRole("button", { name: "Tạo thư mục mới" }).isEnabled(), true);
  await shots(page, "shared-drive-folder");

  await spaces.filter({ hasText: "Thùng rác" }).click();
  await waitRows(pane, ["cũ.txt"]);
  assert.equal(await pane.getByRole("button", { name: "Dọn sạch" }).isEnabled(), true);
  assert.equal(await pane.getByRole("button", { name: "Khôi phục (0)" }).isDisabled(), true);
  await shots(page, "shared-trash");
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("tessavon-shared-crumbs")));
  assert.deepEqual(stored, [{ id: "trash", name: "Thùng rác" }]);
});

test("search lists matches from the whole Drive without moving the path; refresh clears it", async () => {
  const pane = sharedPane();
  await pane.locator(".drive-space-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
  await pane.getByLabel("Tìm tệp trên toàn Google Drive").fill("báo cáo");
  await pane.getByRole("button", { name: "Tìm", exact: true }).click();
  await waitRows(pane, ["báo cáo 2.pdf", "báo cáo 10.pdf"]);
  assert.deepEqual(await crumbs(pane), ["Drive của tôi"]);
  // Each result says which folder it lies in.
  assert.deepEqual(await pane.locator(".drive-result-location").allInnerTexts(), ["Trong: Dự án", "Trong: Dự án"]);
  await shots(page, "shared-search");
  await pane.getByRole("button", { name: "Làm mới danh sách" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
  assert.equal(await pane.getByLabel("Tìm tệp trên toàn Google Drive").inputValue(), "");
  // Emptying the box, without the magnifier, brings the folder back as well.
  await pane.getByLabel("Tìm tệp trên toàn Google Drive").fill("báo cáo");
  await pane.getByRole("button", { name: "Tìm", exact: true }).click();
  await waitRows(pane, ["báo cáo 2.pdf", "báo cáo 10.pdf"]);
  await pane.getByLabel("Tìm tệp trên toàn Google Drive").fill("");
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "Zeta.zip"]);
  assert.equal(await pane.locator(".drive-result-location").count(), 0);
});

test("a finished upload refreshes the open folder; Ctrl+R reloads and Ctrl+F focuses the filter", async () => {
  const pane = sharedPane();
  // A real upload queued behind the page's back: its completion event is what refreshes the list.
  const file = path.join(tempDir("tessavon-upload-"), "mới lên.txt");
  fs.writeFileSync(file, "mới");
  const queued = await s.bridgeRef.current.call("enqueue_uploads", { paths: [file], driveParentId: "root" });
  assert.ok(queued.ok, JSON.stringify(queued));
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "Zeta.zip"]);
  await server.seed({ items: [{ ref: "late2", name: "thêm nữa.txt", content: "x" }] });
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+r");
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "thêm nữa.txt", "Zeta.zip"]);
  await page.keyboard.press("Control+f");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Lọc nhanh theo tên hoặc đuôi tệp");
});

test("a failing listing shows the mapped error; a vanished folder leads back to Drive của tôi", async () => {
  const pane = sharedPane();
  // Refused until the failure shows: a quiet listing by the pane's own timer
  // at the moment of the click would take a single fault and say nothing.
  await server.fail("GET", "/drive/v3/files$", 403, 20, { query: "root" });
  await pane.getByRole("button", { name: "Làm mới danh sách" }).click();
  const failure = pane.locator(".listing-failure");
  await failure.waitFor();
  await server.clearFaults();
  assert.equal(await failure.locator(".error-summary").innerText(), "Bạn không có quyền làm việc này với tệp trên Drive; hãy xin quyền từ chủ sở hữu của tệp.");
  await shots(page, "shared-listing-failed");
  await failure.getByRole("button", { name: "Thử lại" }).click();
  await failure.waitFor({ state: "detached" });

  await pane.getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  // Every listing of the folder is refused, not only the next: the pane's own
  // timer may list it at the moment of the click, and only the last answer counts.
  await server.fail("GET", "/drive/v3/files$", 404, 20, { query: ids.proj });
  await pane.getByRole("button", { name: "Làm mới danh sách" }).click();
  await page.waitForFunction(
    () => JSON.parse(localStorage.getItem("tessavon-shared-crumbs") || "[]").length === 1,
  );
  await server.clearFaults();
  assert.deepEqual(await crumbs(pane), ["Drive của tôi"]);
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "thêm nữa.txt", "Zeta.zip"]);
  assert.equal(await pane.locator(".error-banner").count(), 0);
});

test("the split divider moves with the arrow keys, resets on double-click and is stored", async () => {
  await openTab(page, "Tải lên");
  const divider = tabHost(page, "Tải lên").locator(".split-resizer");
  await divider.focus();
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await divider.getAttribute("aria-valuenow"), "46");
  assert.equal(await page.evaluate(() => localStorage.getItem("tessavon-split-ratio")), "46");
  const box = await divider.boundingBox();
  const layout = await tabHost(page, "Tải lên").locator(".drive-split-layout").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(layout.x + 5, box.y + 20, { steps: 4 });
  await page.mouse.up();
  assert.equal(await divider.getAttribute("aria-valuenow"), "28");
  await divider.dblclick();
  assert.equal(await divider.getAttribute("aria-valuenow"), "50");
  await tabHost(page, "Tải lên").getByRole("button", { name: "Ẩn khung Máy tính" }).click();
  assert.equal(await tabHost(page, "Tải lên").locator(".split-resizer").count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem("tessavon-split-view")), "0");
  await shots(page, "drive-single");
  await tabHost(page, "Tải lên").getByRole("button", { name: "Bật chế độ chia đôi Máy tính" }).click();
  await tabHost(page, "Tải lên").locator(".split-resizer").waitFor();
});

test("after a reload both tabs come back at their stored paths", async () => {
  const pane = drivePane();
  await pane.getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  await page.reload();
  await shell.follow();
  await drivePane().waitFor({ timeout: 30000 });
  await waitRows(drivePane(), ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  assert.deepEqual(await crumbs(drivePane()), ["Drive của tôi", "Dự án"]);
  await waitCrumbs(sharedPane(), ["Drive của tôi"]);
  const auth = (await s.bridgeRef.current.call("get_auth_status")).ok;
  assert.equal(auth.userEmail, EMAIL);
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});

test("a folder seen before shows at once from the cache; its failing refresh leaves it without a banner", async () => {
  await openTab(page, "Google Drive");
  const pane = sharedPane();
  await pane.locator(".drive-space-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "thêm nữa.txt", "Zeta.zip"]);
  await pane.getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  await pane.locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "thêm nữa.txt", "Zeta.zip"]);
  await server.fail("GET", "/drive/v3/files$", 403, 1);
  await pane.getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
  // The refresh behind the cached list took the failure and the page has its answer.
  await server.faultsTaken("GET", "/drive/v3/files$");
  await shell.settled();
  assert.equal(await pane.locator(".error-banner").count(), 0);
  await waitRows(pane, ["Ảnh", "báo cáo 2.pdf", "báo cáo 10.pdf"]);
});

test("a missing Drive của tôi shows the failure instead of moving; Thử lại lists it once Drive answers", async () => {
  const pane = sharedPane();
  await pane.locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "thêm nữa.txt", "Zeta.zip"]);
  // Every listing fails until the failure is up: a single scripted failure could be
  // taken by a refresh of the page's own before the click's.
  await server.fail("GET", "/drive/v3/files$", 404, 1000);
  await pane.getByRole("button", { name: "Làm mới danh sách" }).click();
  const failure = pane.locator(".listing-failure");
  await failure.waitFor();
  assert.equal(
    await failure.locator(".error-summary").innerText(),
    "Không tìm thấy tệp trên Drive (có thể đã bị xóa, chuyển đi hoặc bị thu hồi quyền); hãy làm mới danh sách.",
  );
  assert.deepEqual(await crumbs(pane), ["Drive của tôi"]);
  await server.clearFaults();
  await failure.getByRole("button", { name: "Thử lại" }).click();
  await waitRows(pane, ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "thêm nữa.txt", "Zeta.zip"]);
  assert.equal(await pane.locator(".listing-failure").count(), 0);
});

test("switching to another account brings both tabs back to their root", async () => {
  await server.queueAccount({ email: "binh@example.com", name: "Bình Trần", limit: "107374182400", usage: "0" });
  await page.locator(".account-trigger").click();
  await page.getByRole("button", { name: "Thêm tài khoản Google" }).click();
  await page.locator(".account-card").getByText("Bình Trần").waitFor({ timeout: 30000 });
  await page.waitForFunction(
    () => JSON.parse(localStorage.getItem("tessavon-shared-crumbs") || "[]").length === 1,
  );
  await waitCrumbs(sharedPane(), ["Drive của tôi"]);
  await openTab(page, "Tải lên");
  await waitCrumbs(drivePane(), ["Drive của tôi"]);
  await waitRows(drivePane(), ["Dự án", "ảnh bìa.svg", "ghi chú.txt", "mới lên.txt", "thêm nữa.txt", "Zeta.zip"]);
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("tessavon-drive-crumbs"))), [
    { id: "root", name: "Drive của tôi" },
  ]);
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});
