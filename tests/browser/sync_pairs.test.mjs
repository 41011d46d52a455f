// Sync pairs in the local pane, as a person meets them: a pair of the open
// folder and the Drive folder beside it, what its first run will do before
// it is added, its runs and what each did (the uploads, one the page did not
// start, then nothing to do, then a conflict with an edit made on Drive),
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

test("a new pair says where its changes go and what its first run will do; adding it runs it", async () => {
  await drivePane().getByRole("button", { name: "Sao lưu", exact: true }).click();
  await drivePane().locator(".breadcrumb-btn", { hasText: "Sao lưu" }).waitFor();
  await localPane().getByRole("button", { name: "Cặp đồng bộ" }).click();
  await dialog().waitFor({ state: "visible" });
  await dialog().getByText("Chưa có cặp đồng bộ nào.").waitFor();
  const fresh = dialog().locator(".sync-pair-new");
  assert.equal(await fresh.locator("dd").first().innerText(), home);
  assert.equal(
    await fresh.locator(".sync-pair-direction").innerText(),
    "Chỉ tải lên: thay đổi trên máy được đưa lên Drive; tệp xóa trên máy vẫn còn trên Drive; tệp đổi tên trên máy được đổi tên trên Drive, không gửi lại.",
  );
  // Said before anything moves: nothing is queued by the preview.
  // The words say which way files go, the files are named, and the Drive folder is shown by its path.
  await fresh
    .locator(".sync-pair-preview", { hasText: "Lần chạy đầu sẽ gửi 2 tệp từ máy này lên Drive; không tải gì từ Drive về máy này." })
    .waitFor();
  assert.equal(await fresh.locator(".sync-pair-preview-names li").innerText(), "Gửi lên Drive: báo cáo.docx, ghi chú.txt");
  assert.equal(await fresh.locator("dd").nth(1).innerText(), "Drive của tôi/Sao lưu");
  assert.equal((await s.bridgeRef.current.call("list_transfers")).ok.tasks.length, 0);
  // Watching is asked for, never assumed.
  assert.equal(await fresh.getByRole("checkbox", { name: "Giữ đồng bộ liên tục khi chương trình chạy" }).isChecked(), false);
  await fresh.getByRole("button", { name: "Thêm và chạy lần đầu" }).click();
  await pairRow().waitFor();
  assert.equal(await pairRow().locator(".sync-pair-title").innerText(), `${home} → Drive của tôi/Sao lưu`);
  assert.equal(await pairRow().locator(".sync-pair-state").innerText(), "Chạy khi bấm");
  await pairRow().locator(".sync-pair-meta", { hasText: "Lần chạy cuối:" }).waitFor();
  assert.match(await pairRow().locator(".sync-pair-meta").innerText(), /^Lần chạy cuối: \d\d\/\d\d\/\d{4} \d\d:\d\d · đọc toàn bộ thư mục Drive · an@example\.com$/);
  await pairRow().getByRole("button", { name: "Chạy ngay" }).waitFor();
  assert.equal(await count("Đã xếp hàng"), 2);
  assert.equal(await count("Xung đột"), 0);
  const pairs = (await s.bridgeRef.current.call("list_sync_pairs")).ok;
  assert.equal(pairs.length, 1);
  assert.equal(pairs[0].driveParentId, s.ids.backup);
  assert.equal(pairs[0].keepInSync, false);
  await transfersDone(2);
  // The same folders again: the section says the pair exists and leads to it, with nothing to add.
  const exists = fresh.locator(".sync-pair-exists");
  await exists.waitFor();
  assert.match(await exists.innerText(), /^Cặp đồng bộ này đã có\./);
  assert.equal(await fresh.locator(".sync-pair-preview").count(), 0);
  assert.equal(await fresh.getByRole("button", { name: "Thêm và chạy lần đầu" }).isDisabled(), true);
  await exists.getByRole("button", { name: "Mở cặp này" }).click();
  assert.equal(await page.evaluate(() => document.activeElement?.id), `sync-pair-${pairs[0].pairId}`);
  assert.equal(await pairRow().count(), 1);
});

test("the open dialog follows runs it did not start", async () => {
  const pairId = (await s.bridgeRef.current.call("list_sync_pairs")).ok[0].pairId;
  fs.writeFileSync(path.join(home, "mới từ nền.txt"), "một tệp mới");
  // As the watch runs a pair: not through the dialog.
  const ran = await s.bridgeRef.current.call("run_sync_pair", { pairId });
  assert.deepEqual(ran.ok.queued, ["mới từ nền.txt"]);
  await pairRow().locator(".sync-pair-meta", { hasText: "theo thay đổi trên Drive" }).waitFor();
  assert.equal(await count("Đã xếp hàng"), 1);
  assert.equal(await count("Bỏ qua (không đổi)"), 2);
  await transfersDone(3);
  await s.bridgeRef.current.call("pause_sync_pair", { pairId, paused: true });
  await pairRow().locator(".sync-pair-state", { hasText: "Tạm dừng" }).waitFor();
  await s.bridgeRef.current.call("pause_sync_pair", { pairId, paused: false });
  await pairRow().locator(".sync-pair-state", { hasText: "Chạy khi bấm" }).waitFor();
});

test("a second run finds nothing changed", async () => {
  await runAndWait();
  assert.match(await pairRow().locator(".sync-pair-meta").innerText(), /theo thay đổi trên Drive/);
  assert.equal(await count("Đã xếp hàng"), 0);
  assert.equal(await count("Bỏ qua (không đổi)"), 3);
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
  await transfersDone(4);
  // Drive's file still holds the edit made there.
  assert.equal((await item(s.server, onDrive.id)).size, Buffer.byteLength(webEdit));
});

const conflictRow = (file) => pairRow().locator(".sync-conflict", { hasText: file });
// A settled file stays where it was, saying what was done.
const settledRow = (file) => pairRow().locator(".sync-conflict.is-settled", { hasText: file });
const tasks = async () => (await s.bridgeRef.current.call("list_transfers")).ok.tasks;
const onDriveNamed = async (name) =>
  (await s.server.driveState()).items.find((i) => i.name === name && i.parents.includes(s.ids.backup));

/** Both sides edit `name`; a run makes it a conflict and sends the local copy. */
async function conflictOn(name, local, web) {
  await s.server.editOnDrive((await onDriveNamed(name)).id, web);
  fs.writeFileSync(path.join(home, name), local);
  const before = (await tasks()).length;
  await runAndWait();
  await conflictRow(name).waitFor();
  await transfersDone(before + 1);
}

test("a conflict is told once on the queue screen and stays on the pair until settled", async () => {
  // A later run points the file out again only as changed on Drive; the pair still holds the conflict.
  await runAndWait();
  const row = conflictRow("báo cáo.docx");
  assert.match(await row.locator(".sync-conflict-what").innerText(), /^Đổi ở cả hai phía; bản trên máy đã lên Drive thành "báo cáo \(xung đột [^"]+\)\.docx"\.$/);
  // The file and its copy are side by side in the pair's folder on Drive.
  const open = row.getByRole("link", { name: "Mở trên Drive" });
  assert.equal(await open.getAttribute("href"), `https://drive.google.com/drive/folders/${s.ids.backup}`);
  assert.equal(await open.getAttribute("target"), "_blank");
  await page.keyboard.press("Escape");
  await dialog().waitFor({ state: "hidden" });

  await page.locator(".nav-item .nav-label", { hasText: /^Trang chủ$/ }).click();
  const notice = page.locator(".sync-conflict-notice");
  await notice.waitFor();
  assert.equal(await notice.locator("span").first().innerText(), `Cặp đồng bộ có xung đột: báo cáo.docx (${home}). Hãy chọn giữ bản nào trong "Cặp đồng bộ".`);
  // Its button leads to the pairs, where the choice is made.
  await notice.getByRole("button", { name: "Mở Cặp đồng bộ" }).click();
  await dialog().waitFor({ state: "visible" });
  await row.waitFor();
  await page.keyboard.press("Escape");
  await dialog().waitFor({ state: "hidden" });
  await page.locator(".nav-item .nav-label", { hasText: /^Trang chủ$/ }).click();
  await notice.waitFor();
  await notice.getByRole("button", { name: "Đóng thông báo" }).click();
  await notice.waitFor({ state: "hidden" });
  // Closed once, it stays closed.
  await page.locator(".nav-item .nav-label", { hasText: /^Tải lên$/ }).click();
  await page.locator(".nav-item .nav-label", { hasText: /^Trang chủ$/ }).click();
  assert.equal(await notice.count(), 0);

  await page.locator(".nav-item .nav-label", { hasText: /^Tải lên$/ }).click();
  await localPane().getByRole("button", { name: "Cặp đồng bộ" }).click();
  await dialog().waitFor({ state: "visible" });
  await row.waitFor();
});

test("each of the three choices settles a conflict as it says", async () => {
  // Mine: the local file goes up as a new revision of Drive's.
  const report = await onDriveNamed("báo cáo.docx");
  let before = (await tasks()).length;
  await conflictRow("báo cáo.docx").getByRole("button", { name: "Dùng bản của tôi" }).click();
  await settledRow("báo cáo.docx").waitFor();
  await transfersDone(before + 1);
  const mine = fs.readFileSync(path.join(home, "báo cáo.docx"));
  assert.equal((await item(s.server, report.id)).size, mine.length);

  // Both: Drive's edit stays, the copy sent by the run beside it; nothing more is sent.
  await conflictOn("ghi chú.txt", "ghi chú sửa trên máy", "ghi chú sửa trên web");
  const notes = await onDriveNamed("ghi chú.txt");
  before = (await tasks()).length;
  await conflictRow("ghi chú.txt").getByRole("button", { name: "Giữ cả hai" }).click();
  await settledRow("ghi chú.txt").waitFor();
  assert.equal((await tasks()).length, before);
  assert.equal((await item(s.server, notes.id)).size, Buffer.byteLength("ghi chú sửa trên web"));
  const copies = (await s.server.driveState()).items.filter((i) => i.name.startsWith("ghi chú (xung đột "));
  assert.equal(copies.length, 1);

  // Drive's: its version comes down over the local file; the local bytes stay beside it.
  await conflictOn("mới từ nền.txt", "bản trên máy", "bản trên Drive");
  before = (await tasks()).length;
  await conflictRow("mới từ nền.txt").getByRole("button", { name: "Dùng bản trên Drive" }).click();
  await settledRow("mới từ nền.txt").waitFor();
  await transfersDone(before + 1);
  assert.equal(fs.readFileSync(path.join(home, "mới từ nền.txt"), "utf8"), "bản trên Drive");
  const kept = fs.readdirSync(home).filter((n) => n.startsWith("mới từ nền (xung đột "));
  assert.equal(kept.length, 1);
  assert.equal(fs.readFileSync(path.join(home, kept[0]), "utf8"), "bản trên máy");

  // Settled for good: the next run points nothing out.
  await runAndWait();
  assert.equal(await pairRow().locator(".sync-conflict").count(), 0);
  assert.equal(await count("Xung đột"), 0);
  assert.equal(await count("Đổi trên Drive"), 0);
  await transfersDone((await tasks()).length);
});

const rowPaths = () => pairRow().locator(".sync-conflict").evaluateAll((els) => els.map((e) => e.getAttribute("data-conflict-path")));
const focusedRow = () => page.evaluate(() => document.activeElement?.closest("[data-conflict-path]")?.getAttribute("data-conflict-path") ?? null);
const focusedText = () => page.evaluate(() => document.activeElement?.textContent ?? "");

test("three conflicts settled with the pointer held still: one file per press, each said in its place, the keyboard on the next", async () => {
  const files = ["một.txt", "hai.txt", "ba.txt"];
  for (const name of files) fs.writeFileSync(path.join(home, name), `đầu ${name}`);
  let before = (await tasks()).length;
  await runAndWait();
  await transfersDone(before + 3);
  await runAndWait();
  for (const name of files) await s.server.editOnDrive((await onDriveNamed(name)).id, `web ${name}`);
  for (const name of files) fs.writeFileSync(path.join(home, name), `máy ${name}`);
  before = (await tasks()).length;
  await runAndWait();
  for (const name of files) await conflictRow(name).waitFor();
  await transfersDone(before + 3);
  assert.equal(await count("Xung đột"), 3);
  const order = await rowPaths();
  assert.deepEqual([...order].sort(), [...files].sort());

  // A double click on the first file's "Giữ cả hai" settles that file alone.
  const keep = conflictRow(order[0]).getByRole("button", { name: "Giữ cả hai" });
  const box = await keep.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
  await settledRow(order[0]).locator(".sync-conflict-done", { hasText: "Đã giữ cả hai" }).waitFor();
  await page.waitForFunction((p) => document.activeElement?.closest("[data-conflict-path]")?.getAttribute("data-conflict-path") === p, order[1]);
  assert.equal(await focusedText(), "Giữ cả hai");
  const left = (await s.bridgeRef.current.call("list_sync_pairs")).ok[0].conflicts.map((c) => c.path);
  assert.deepEqual([...left].sort(), [order[1], order[2]].sort());
  assert.deepEqual(await rowPaths(), order, "no row moved");
  assert.equal(await count("Xung đột"), 2);
  assert.match(await pairRow().locator(".sync-pair-conflicts h4").innerText(), /^Cần bạn quyết định \(2\)$/);

  // From the keyboard: "Dùng bản của tôi" on the second; the pair's own copy, a duplicate now, goes to the trash.
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.equal(await focusedText(), "Dùng bản của tôi");
  await page.keyboard.press("Enter");
  const mine = settledRow(order[1]);
  const restore = mine.getByRole("button", { name: "Lấy lại bản sao" });
  await restore.waitFor();
  const said = await mine.locator(".sync-conflict-done").innerText();
  assert.match(said, /^Đã chọn bản của bạn: tệp trên máy đang được gửi lên Drive thành phiên bản mới; bản sao ".+" \(cùng nội dung\) đã được chuyển vào thùng rác của Drive\.$/);
  const copyName = said.match(/bản sao "([^"]+)"/)[1];
  const copy = async () => (await s.server.driveState()).items.find((i) => i.name === copyName);
  assert.equal((await copy()).trashed, true);
  await page.waitForFunction((p) => document.activeElement?.closest("[data-conflict-path]")?.getAttribute("data-conflict-path") === p, order[2]);
  assert.equal(await count("Xung đột"), 1);
  // Undone: the copy is back beside the file.
  await restore.click();
  await mine.locator(".sync-conflict-done", { hasText: "đã được lấy lại từ thùng rác" }).waitFor();
  assert.equal((await copy()).trashed, false);

  // The last one with the pointer: nothing left to decide, nothing red, the focus on what was done.
  await conflictRow(order[2]).getByRole("button", { name: "Dùng bản trên Drive" }).click();
  await settledRow(order[2]).locator(".sync-conflict-done", { hasText: "Đã chọn bản trên Drive" }).waitFor();
  await page.waitForFunction(() => document.activeElement?.hasAttribute("data-outcome"));
  assert.equal(await focusedRow(), order[2]);
  assert.equal(await pairRow().locator(".sync-pair-conflicts h4").innerText(), "Đã quyết định hết các tệp");
  assert.equal(await count("Xung đột"), 0);
  assert.equal(await pairRow().locator(".sync-pair-counts li.is-warn").count(), 0);
  assert.deepEqual(await rowPaths(), order);
  assert.deepEqual((await s.bridgeRef.current.call("list_sync_pairs")).ok[0].conflicts, []);
  await screenshot(page, "sync-pairs-settled");

  // What the choices queued ends; a run then sends the local bytes kept aside and is quiet after.
  await transfersDone((await tasks()).length);
  await runAndWait();
  await transfersDone((await tasks()).length);
  await runAndWait();
  assert.equal(await pairRow().locator(".sync-conflict").count(), 0);
  assert.equal(fs.readFileSync(path.join(home, order[2]), "utf8"), `web ${order[2]}`);
});

test("a file renamed on the computer is renamed on Drive, not sent again", async () => {
  const report = await onDriveNamed("báo cáo.docx");
  fs.renameSync(path.join(home, "báo cáo.docx"), path.join(home, "báo cáo cuối.docx"));
  const before = (await tasks()).length;
  await runAndWait();
  assert.equal(await count("Đã xếp hàng"), 0);
  assert.equal((await tasks()).length, before);
  assert.equal((await item(s.server, report.id)).name, "báo cáo cuối.docx");
  assert.equal(await onDriveNamed("báo cáo.docx"), undefined);
  const details = pairRow().locator(".sync-pair-details");
  await details.locator("summary").click();
  await details.locator("li", { hasText: "Đổi tên trên Drive: báo cáo.docx → báo cáo cuối.docx." }).waitFor();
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
  assert.ok(fs.existsSync(path.join(home, "báo cáo cuối.docx")));
  await page.keyboard.press("Escape");
  await dialog().waitFor({ state: "hidden" });
});
