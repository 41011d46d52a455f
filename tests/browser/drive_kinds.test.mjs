// Google's own kinds in the Drive browser, as a person meets them: a
// shortcut says it is one and opens what it points to, a Google Doc is
// downloaded in a format picked for that one download, and a shared drive's
// folders are listed in that drive alone.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { tempDir } from "./harness.mjs";
import { crumbs, openTab, shots, signInFromDriveTab, startDriveSession, tabHost, waitRows } from "./drive_common.mjs";

const DOC_MIME = "application/vnd.google-apps.document";
let s, page, server, ids;

before(async () => {
  s = await startDriveSession("tessavon-drive-kinds-", {
    sharedDrives: [{ ref: "team", name: "Nhóm dự án" }],
    items: [
      { ref: "files", name: "Hồ sơ", folder: true, drive: "team" },
      { ref: "contract", name: "hợp đồng.txt", drive: "team", parent: "files", content: "điều khoản" },
      { ref: "proj", name: "Dự án", folder: true },
      { ref: "plan", name: "kế hoạch.txt", parent: "proj", content: "kế hoạch quý" },
      { ref: "doc", name: "Báo cáo", mimeType: DOC_MIME, content: "nội dung báo cáo" },
      { ref: "toProj", name: "Lối tắt tới Dự án", shortcutTo: "proj" },
      { ref: "toDoc", name: "Lối tắt báo cáo", shortcutTo: "doc" },
    ],
  });
  ({ page, server, ids } = s);
  await signInFromDriveTab(page, server, "Google Drive");
});

after(async () => {
  await s?.stop();
});

const pane = () => tabHost(page, "Google Drive").locator(".drive-pane");
const row = (name) => pane().locator(".drive-table tbody tr", { hasText: name });

async function waitFile(file, content, timeout = 30000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (fs.existsSync(file) && fs.readFileSync(file, "utf8") === content) return;
    await new Promise((r) => setTimeout(r, 150));
  }
  assert.fail(`${file} did not arrive with its content`);
}

test("a shortcut is labelled as one and a shortcut to a folder opens that folder", async () => {
  await pane().getByRole("button", { name: "Lối tắt tới Dự án", exact: true }).waitFor();
  const badges = pane().locator(".drive-table tbody tr .shortcut-badge");
  assert.equal(await badges.count(), 2, "both shortcuts say they are shortcuts");
  assert.equal(await row("Lối tắt tới Dự án").locator(".shortcut-badge").innerText(), "Lối tắt");
  assert.equal(await row("Dự án").first().locator(".shortcut-badge").count(), 0, "the folder itself is no shortcut");
  await shots(page, "drive-kinds-shortcuts");

  await pane().getByRole("button", { name: "Lối tắt tới Dự án", exact: true }).click();
  await waitRows(pane(), ["kế hoạch.txt"]);
  assert.deepEqual(await crumbs(pane()), ["Drive của tôi", "Lối tắt tới Dự án"]);
  await pane().locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await pane().getByRole("button", { name: "Lối tắt tới Dự án", exact: true }).waitFor();
});

test("a Google Doc downloads in the format picked for that download, and the settings keep theirs", async () => {
  const target = tempDir("tessavon-kinds-tải về-");
  await page.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  await page.waitForFunction(() => !document.querySelector(".settings-header-bar .btn-primary").disabled);
  await page.locator("#setting-downloadDir").fill(target);
  const ask = page.locator(".switch-row", { hasText: "Hỏi thư mục mỗi lần tải về" }).locator("input");
  if (await ask.isChecked()) await ask.click();
  await page.getByRole("button", { name: "Lưu cấu hình" }).click();
  await page.getByText("Đã lưu và áp dụng cấu hình.").last().waitFor();
  await openTab(page, "Google Drive");

  await row("Báo cáo").first().click({ button: "right" });
  const menu = page.locator(".drive-context-menu");
  await menu.getByRole("menuitem", { name: "Tải xuống dạng...", exact: true }).click();
  const dialog = page.locator("dialog", { hasText: "Tải xuống \"Báo cáo\" dạng" });
  const format = dialog.locator("#download-as-format");
  await format.waitFor();
  // The settings' choice (Word) comes first selected; the choices are Google's.
  assert.equal(await format.inputValue(), "docx");
  const offered = await format.locator("option").evaluateAll((os) => os.map((o) => o.value));
  for (const key of ["docx", "odt", "pdf", "txt"]) assert.ok(offered.includes(key), `${key} offered: ${offered}`);
  await format.selectOption("pdf");
  await shots(page, "drive-kinds-download-as");
  await dialog.getByRole("button", { name: "Tải xuống", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  await waitFile(path.join(target, "Báo cáo.pdf"), "nội dung báo cáo");

  const tasks = (await s.bridgeRef.current.call("list_transfers")).ok.tasks;
  const doc = tasks.find((t) => t.driveFileId === ids.doc);
  assert.ok(doc, JSON.stringify(tasks));
  assert.equal(doc.fileName, "Báo cáo.pdf");
  // One download's choice is not the kind's setting.
  const settings = (await s.bridgeRef.current.call("get_settings")).ok;
  assert.notEqual(settings.exportDocument, "pdf");
});

test("a shortcut to a Doc downloads its target under the shortcut's row", async () => {
  const dir = (await s.bridgeRef.current.call("get_settings")).ok.downloadDir;
  await row("Lối tắt báo cáo").getByRole("button", { name: "Tải xuống Lối tắt báo cáo", exact: true }).click();
  await waitFile(path.join(dir, "Lối tắt báo cáo.docx"), "nội dung báo cáo");
  const tasks = (await s.bridgeRef.current.call("list_transfers")).ok.tasks;
  assert.ok(tasks.some((t) => t.driveFileId === ids.doc && t.fileName === "Lối tắt báo cáo.docx"), JSON.stringify(tasks));
});

test("a shared drive and its folders are listed in that drive alone", async () => {
  await pane().locator(".drive-space-btn", { hasText: "Bộ nhớ dùng chung" }).click();
  await waitRows(pane(), ["Nhóm dự án"]);
  // Held at the server only when the listing names one drive.
  await server.holdListings("corpora=drive");
  await row("Nhóm dự án").getByRole("button", { name: "Mở" }).click();
  await server.listingsHeld(1);
  await server.releaseListings();
  await waitRows(pane(), ["Hồ sơ"]);
  await server.holdListings("corpora=drive");
  await pane().getByRole("button", { name: "Hồ sơ", exact: true }).click();
  await server.listingsHeld(1);
  await server.releaseListings();
  await waitRows(pane(), ["hợp đồng.txt"]);
  assert.deepEqual(await crumbs(pane()), ["Bộ nhớ dùng chung", "Nhóm dự án", "Hồ sơ"]);
});
