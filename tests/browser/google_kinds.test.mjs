// Google's own kinds in the Drive browser: a Doc downloaded in a format
// picked for that one download, and a shortcut listed as its target's kind
// that opens the folder it points to.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { tempDir } from "./harness.mjs";
import { crumbs, openTab, shots, signInFromDriveTab, startDriveSession, tabHost, waitRows } from "./drive_common.mjs";

let s, page, server;

before(async () => {
  process.env.HOME = tempDir("tessavon-kinds-home-");
  s = await startDriveSession("tessavon-kinds-", {
    items: [
      { ref: "proj", name: "Dự án", folder: true },
      { ref: "inner", name: "kế hoạch.txt", parent: "proj", content: "kế hoạch quý" },
      { ref: "doc", name: "Báo cáo", mimeType: "application/vnd.google-apps.document", content: "nội dung báo cáo" },
      { ref: "cut", name: "Lối tắt tới Dự án", shortcutTo: "proj" },
    ],
  });
  ({ page, server } = s);
  await signInFromDriveTab(page, server, "Google Drive");
});

after(async () => {
  await s?.stop();
});

const pane = () => tabHost(page, "Google Drive").locator(".drive-pane");
const row = (name) => pane().locator(".drive-table tbody tr", { hasText: name });

async function waitFor(check, what, timeout = 30000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

test("a shortcut is listed as a folder, marked, and opens the folder it points to", async () => {
  // The badge's text follows the name in the cell.
  await waitRows(pane(), ["Dự án", "Lối tắt tới Dự ánLối tắt", "Báo cáo"]);
  const shortcut = row("Lối tắt tới Dự án");
  await shortcut.locator(".shortcut-badge", { hasText: "Lối tắt" }).waitFor();
  // Listed as its target's kind: a folder, opened by its name.
  await shots(page, "google-kinds-shortcut");
  await shortcut.getByRole("button", { name: "Lối tắt tới Dự án" }).click();
  await waitRows(pane(), ["kế hoạch.txt"]);
  assert.deepEqual(await crumbs(pane()), ["Drive của tôi", "Lối tắt tới Dự án"]);
  await pane().locator(".breadcrumb .breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane(), ["Dự án", "Lối tắt tới Dự ánLối tắt", "Báo cáo"]);
});

test("a Doc downloads in the format picked for that download", async () => {
  const target = tempDir("tessavon-kinds-tải về-");
  await page.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  await page.waitForFunction(() => !document.querySelector(".settings-header-bar .btn-primary").disabled);
  await page.locator("#setting-downloadDir").fill(target);
  // The settings offer each kind's formats; Docs stays on Word.
  assert.equal(await page.locator("#setting-exportDocument").inputValue(), "docx");
  await page.getByRole("button", { name: "Lưu cấu hình" }).click();
  await page.getByText("Đã lưu và áp dụng cấu hình.").last().waitFor();
  await openTab(page, "Google Drive");
  await waitRows(pane(), ["Dự án", "Lối tắt tới Dự ánLối tắt", "Báo cáo"]);

  await row("Báo cáo").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Tải xuống dạng..." }).click();
  const dialog = page.locator("dialog", { hasText: "Tải xuống" });
  const select = dialog.locator("#download-as-format");
  await select.waitFor();
  assert.equal(await select.inputValue(), "docx");
  await select.selectOption("pdf");
  await shots(page, "google-kinds-download-as");
  await dialog.getByRole("button", { name: "Tải xuống", exact: true }).click();
  await dialog.waitFor({ state: "detached" });

  const file = path.join(target, "Báo cáo.pdf");
  await waitFor(() => fs.existsSync(file) && fs.readFileSync(file, "utf8") === "nội dung báo cáo", "Báo cáo.pdf");
  assert.equal(fs.existsSync(path.join(target, "Báo cáo.docx")), false);
});
