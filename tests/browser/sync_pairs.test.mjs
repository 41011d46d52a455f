// Sync pairs in the local pane, as a person meets them: a pair of the open
// folder and the Drive folder beside it, its runs and what each did (the
// uploads, then nothing to do, then a conflict with an edit made on Drive),
// pausing and removing it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { screenshot, tempDir } from "./harness.mjs";
import { item, signInFromDriveTab, startDriveSession, tabHost } from "./drive_common.mjs";

let s, home, page;

const localPane = () => tabHost(page, "Tải lên").locator("section.pane-panel:not(.drive-pane)");
const drivePane = () => tabHost(page, "Tải lên").locator(".drive-pane");
const dialog = () => page.locator("dialog.sync-pairs-dialog");
const pairRow = () => dialog().locator(".sync-pair");
const count = async (label) => {
  const text = await pairRow().locator(".sync-pair-counts li", { hasText: label }).innerText();
  return Number(text.replace(/^.*:\s*/, ""));
};

async function transfersDone(n) {
  for (let i = 0; i < 300; i += 1) {
    const tasks = (await s.bridgeRef.current.call("list_transfers")).ok.tasks;
    if (tasks.some((t) => t.status === "failed")) throw new Error(JSON.stringify(tasks));
    if (tasks.length >= n && tasks.every((t) => t.status === "completed")) return tasks;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the uploads did not finish");
}

const lastRunAt = async () => (await s.bridgeRef.current.call("list_sync_pairs")).ok[0]?.lastRun?.finishedAtMs ?? null;

/** "Chạy ngay", then the run's answer in the row: its buttons come back once the row shows it. */
async function runAndWait() {
  const before = await lastRunAt();
  const run = pairRow().locator(".sync-pair-actions button").first();
  await run.click();
  for (let i = 0; i < 300 && (await lastRunAt()) === before; i += 1) await new Promise((r) => setTimeout(r, 100));
  assert.notEqual(await lastRunAt(), before, "the run did not end");
  await pairRow().getByRole("button", { name: "Chạy ngay" }).waitFor({ timeout: 30000 });
}

before(async () => {
  // The pane opens at the home folder: the folder the pair keeps.
  home = tempDir("tessavon-pair-home-");
  process.env.HOME = home;
  fs.writeFileSync(path.join(home, "ghi chú.txt"), "ghi chú đầu tiên");
  fs.writeFileSync(path.join(home, "báo cáo.docx"), "bản báo cáo số 1");
  s = await startDriveSession("tessavon-pairs-", { items: [{ ref: "backup", name: "Sao lưu", folder: true }] });
  page = s.page;
  await signInFromDriveTab(page, s.server);
});

after(async () => {
  await s?.stop();
});

test("a pair of the open folder and the Drive folder beside it is added and listed", async () => {
  await drivePane().getByRole("button", { name: "Sao lưu", exact: true }).click();
  await drivePane().locator(".breadcrumb-btn", { hasText: "Sao lưu" }).waitFor();
  await localPane().getByRole("button", { name: "Cặp đồng bộ" }).click();
  await dialog().waitFor({ state: "visible" });
  await dialog().getByText("Chưa có cặp đồng bộ nào.").waitFor();
  const fresh = dialog().locator(".sync-pair-new");
  assert.equal(await fresh.locator("dd").first().innerText(), home);
  assert.equal(await fresh.locator("dd").nth(1).innerText(), "Sao lưu");
  // Run only when asked here; watching is the engine's part.
  await fresh.getByRole("checkbox", { name: "Giữ đồng bộ liên tục khi chương trình chạy" }).uncheck();
  await fresh.getByRole("button", { name: "Thêm cặp đồng bộ" }).click();
  await pairRow().waitFor();
  assert.equal(await pairRow().locator(".sync-pair-title").innerText(), `${home} → Sao lưu`);
  assert.equal(await pairRow().locator(".sync-pair-state").innerText(), "Chạy khi bấm");
  assert.equal(await pairRow().locator(".sync-pair-meta").innerText(), "Chưa chạy lần nào · an@example.com");
  const pairs = (await s.bridgeRef.current.call("list_sync_pairs")).ok;
  assert.equal(pairs.length, 1);
  assert.equal(pairs[0].driveParentId, s.ids.backup);
  assert.equal(pairs[0].keepInSync, false);
  // A second pair of the same folders is refused inside the dialog.
  await fresh.getByRole("button", { name: "Thêm cặp đồng bộ" }).click();
  await dialog().locator("[role=alert]").waitFor();
  assert.equal(await pairRow().count(), 1);
});

test("a run queues the new files and says so; a second run finds nothing changed", async () => {
  await runAndWait();
  assert.match(await pairRow().locator(".sync-pair-meta").innerText(), /^Lần chạy cuối: \d\d\/\d\d\/\d{4} \d\d:\d\d · đọc toàn bộ thư mục Drive/);
  assert.equal(await count("Đã xếp hàng"), 2);
  assert.equal(await count("Xung đột"), 0);
  await transfersDone(2);

  await runAndWait();
  assert.match(await pairRow().locator(".sync-pair-meta").innerText(), /theo thay đổi trên Drive/);
  assert.equal(await count("Đã xếp hàng"), 0);
  assert.equal(await count("Bỏ qua (không đổi)"), 2);
  assert.equal(await pairRow().locator(".sync-pair-details").count(), 0);
});

test("a file edited on both sides is a conflict: the local copy goes up beside it and Drive's is left alone", async () => {
  const onDrive = (await s.server.driveState()).items.find((i) => i.name === "báo cáo.docx" && i.parents.includes(s.ids.backup));
  assert.ok(onDrive);
  const webEdit = "bản sửa trên web của đồng nghiệp";
  await s.server.editOnDrive(onDrive.id, webEdit);
  fs.writeFileSync(path.join(home, "báo cáo.docx"), "bản báo cáo số 2, sửa trên máy");

  await runAndWait();
  assert.equal(await count("Xung đột"), 1);
  assert.equal(await pairRow().locator(".sync-pair-counts li.is-warn", { hasText: "Xung đột" }).count(), 1);
  const details = pairRow().locator(".sync-pair-details");
  await details.locator("summary").click();
  const line = await details.locator("li", { hasText: "Xung đột" }).innerText();
  assert.match(line, /^Xung đột: báo cáo\.docx đã đổi ở cả hai phía; bản trên máy được tải lên thành "báo cáo \(xung đột \d{4}-\d\d-\d\d \d\d\.\d\d\)\.docx", tệp trên Drive giữ nguyên\.$/);
  await screenshot(page, "sync-pairs-conflict-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "sync-pairs-conflict-dark");
  await page.emulateMedia({ colorScheme: "light" });
  await transfersDone(3);
  // Drive's file still holds the edit made there.
  assert.equal((await item(s.server, onDrive.id)).size, Buffer.byteLength(webEdit));
});

test("a paused pair cannot run until it goes on; a removed pair leaves the files alone", async () => {
  await pairRow().getByRole("button", { name: "Tạm dừng" }).click();
  await pairRow().locator(".sync-pair-state", { hasText: "Tạm dừng" }).waitFor();
  assert.equal(await pairRow().getByRole("button", { name: "Chạy ngay" }).isDisabled(), true);
  await pairRow().getByRole("button", { name: "Tiếp tục" }).click();
  await pairRow().locator(".sync-pair-state", { hasText: "Chạy khi bấm" }).waitFor();

  await pairRow().getByRole("button", { name: "Xóa cặp", exact: true }).click();
  await pairRow().getByRole("button", { name: "Xóa cặp (tệp hai phía giữ nguyên)" }).click();
  await dialog().getByText("Chưa có cặp đồng bộ nào.").waitFor();
  assert.deepEqual((await s.bridgeRef.current.call("list_sync_pairs")).ok, []);
  assert.ok(fs.existsSync(path.join(home, "báo cáo.docx")));
  await page.keyboard.press("Escape");
  await dialog().waitFor({ state: "hidden" });
});
