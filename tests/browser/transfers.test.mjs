// The transfers screen against the real back end: the pickers start the
// sign-in while signed out, uploads from the picker and from a drop run to
// completion, a slow upload is paused, resumed and cancelled, a failed one
// is retried, finished rows are cleared, links are downloaded and shared,
// and the screen's error banner shows the back end's text.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir, waitValue } from "./harness.mjs";

let server, site, browser, bridgeRef, page, shell, context;

// A share asks once before anything becomes public.
async function confirmShare() {
  const dialog = page.locator("dialog.share-confirm-dialog");
  await dialog.getByRole("button", { name: /^Tạo link công khai/ }).click();
  await dialog.waitFor({ state: "detached" });
}
const files = tempDir("tessavon-transfers-files-");

function makeFile(name, size) {
  const file = path.join(files, name);
  fs.writeFileSync(file, crypto.randomBytes(size));
  return file;
}

// Every state is kept at both widths, light and dark.
// `focus` is scrolled into view first, where the list does not show it at once.
async function shots(name, focus = null) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const width of [1220, 860]) {
      await page.setViewportSize({ width, height: 790 });
      if (focus) await focus.scrollIntoViewIfNeeded();
      await screenshot(page, `transfers-${name}-${width}-${scheme}`);
    }
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.setViewportSize({ width: 1220, height: 790 });
}

const row = (fileName) => page.locator(".transfer-row", { has: page.locator(`.transfer-name[title="${fileName}"]`) });
const chip = (fileName) => row(fileName).locator(".status-chip");
async function waitStatus(fileName, label, timeout = 30000) {
  await chip(fileName).filter({ hasText: label }).waitFor({ timeout });
}
// Toasts sit over the rows' buttons: a person closes them first.
async function closeToasts() {
  const close = page.getByRole("button", { name: "Đóng thông báo" });
  while ((await close.count()) > 0) await close.first().click().catch(() => undefined);
}
const driveNames = async () => (await server.driveState()).items.filter((i) => !i.trashed).map((i) => i.name);
const tasksOf = async () => (await bridgeRef.current.call("list_transfers")).ok.tasks;
const ALL_DONE = "Tất cả tác vụ truyền tải đã hoàn tất!";
/**
 * Resolves at the statistics tick that says nothing runs or waits (the engine
 * sends it once, then sleeps until the queue changes).
 */
function idleTick() {
  return new Promise((resolve) => {
    const stop = bridgeRef.current.onEvent((event, p) => {
      if (event === "transfer:stats" && p.activeUploads === 0 && p.activeDownloads === 0 && p.queuedCount === 0) {
        stop();
        resolve();
      }
    });
  });
}

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-transfers-")).start() };
  // The OAuth client is set up already; this file is about the queue.
  const saved = await bridgeRef.current.call("save_oauth_config", { clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
  assert.ok("ok" in saved, JSON.stringify(saved));
  // A limit the quick choice does not offer, and slow enough to watch an upload run.
  const settings = (await bridgeRef.current.call("get_settings")).ok;
  const updated = await bridgeRef.current.call("update_settings", { settings: { ...settings, speedLimitMbps: 2 } });
  assert.ok("ok" in updated, JSON.stringify(updated));
  browser = await launchBrowser();
  ({ page, shell, context } = await openPage(browser, site, bridgeRef));
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(site.url).origin });
});

// A test that failed while holding uploads must not hold the next one's, and
// its toasts must not stand beside the next one's: several tests wait for the
// same text ("Đã thêm 1 mục ..."), and a fast run leaves the last one's up.
afterEach(async () => {
  await server?.releaseUploads();
  if (page) await closeToasts();
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

test("the quick speed limit and keep-awake wait for the stored settings", async () => {
  let release;
  const held = new Promise((r) => (release = r));
  const second = await openPage(browser, site, bridgeRef, { hold: { get_settings: held } });
  try {
    const p = second.page;
    const speed = p.getByRole("combobox", { name: "Giới hạn băng thông nhanh" });
    const awake = p.getByRole("button", { name: "Chống ngủ máy" });
    await speed.waitFor();
    assert.equal(await speed.isDisabled(), true);
    assert.equal(await awake.isDisabled(), true);
    release();
    await p.waitForFunction(() => !document.querySelector('select[aria-label="Giới hạn băng thông nhanh"]').disabled);
    assert.equal(await awake.isDisabled(), false);
    assert.equal(await speed.inputValue(), "2");
  } finally {
    release();
    await second.context.close();
  }
});

test("an empty queue shows its empty state, the chart and the loaded speed limit", async () => {
  const empty = page.locator(".transfer-empty");
  await empty.getByText("Chưa có tác vụ truyền tải nào trong mục này.").waitFor();
  await empty.getByText("Kéo thả tệp vào cửa sổ, bấm nút bên dưới hoặc vào tab Google Drive để tải xuống đa luồng").waitFor();
  await page.getByRole("img", { name: "Biểu đồ tốc độ truyền tải" }).waitFor();
  assert.equal(await page.locator(".bandwidth-peak").innerText(), "Đỉnh 1.00 MB/s");
  assert.equal(await page.locator(".time-left-value").innerText(), "—");
  assert.equal(await page.locator(".filter-shown").innerText(), "Hiển thị 0 / 0 tác vụ");
  const speed = page.getByRole("combobox", { name: "Giới hạn băng thông nhanh" });
  await page.waitForFunction(() => !document.querySelector('select[aria-label="Giới hạn băng thông nhanh"]').disabled);
  // 2 MB/s is none of the five choices: it is shown as an extra first option.
  assert.deepEqual(await speed.locator("option").allInnerTexts(), [
    "Giới hạn: 2 MB/s", "Tốc độ: Không giới hạn", "Giới hạn: 5 MB/s", "Giới hạn: 15 MB/s", "Giới hạn: 30 MB/s", "Giới hạn: 60 MB/s",
  ]);
  assert.equal(await speed.inputValue(), "2");
  assert.equal(await page.getByRole("button", { name: "Chống ngủ máy" }).getAttribute("aria-pressed"), "true");
  await shots("empty-signed-out");
});

test("while signed out the upload picker signs in instead of opening a dialog", async () => {
  await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "0" });
  await page.locator(".transfer-empty").getByRole("button", { name: "Chọn tệp tải lên" }).click();
  await page.locator(".account-card").getByText("An Nguyễn").waitFor({ timeout: 30000 });
  assert.equal(await page.locator(".signin-banner").count(), 0);
  assert.equal(shell.dialogCalls.length, 0);
  assert.deepEqual(await tasksOf(), []);
});

test("files chosen in the picker are uploaded to Drive của tôi and complete", async () => {
  const a = makeFile("Báo cáo quý 1.pdf", 3000);
  const b = makeFile("ảnh kỷ niệm.jpg", 5000);
  shell.dialogAnswer = [a, b];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await page.locator(".toast-item.is-success", { hasText: "Đã thêm 2 mục vào hàng đợi tải lên Drive của tôi" }).waitFor();
  assert.deepEqual(shell.dialogCalls.at(-1), { multiple: true, directory: false, title: "Chọn tệp tải lên Google Drive" });
  await waitStatus("Báo cáo quý 1.pdf", "Hoàn tất");
  await waitStatus("ảnh kỷ niệm.jpg", "Hoàn tất");
  // Name and extension apart, the path below, the size alone when done.
  const first = row("Báo cáo quý 1.pdf");
  assert.equal(await first.locator(".name-stem").innerText(), "Báo cáo quý 1");
  assert.equal(await first.locator(".name-ext").innerText(), ".pdf");
  assert.equal(await first.locator(".transfer-path").innerText(), a);
  assert.equal(await first.locator(".transfer-size").innerText(), "2.9 KB");
  assert.equal(await first.locator(".progress-fill").count(), 0);
  assert.deepEqual(await first.locator(".transfer-actions button").evaluateAll((bs) => bs.map((x) => x.getAttribute("aria-label"))), [
    "Chia sẻ link", "Mở vị trí tệp", "Xóa khỏi danh sách",
  ]);
  assert.match(await page.locator(".total-progress").innerText(), /Tiến độ tổng:\s*2\/2 tệp/);
  assert.match(await page.locator(".total-progress").innerText(), /7\.8 KB \/ 7\.8 KB \(100%\)/);
  const names = await driveNames();
  assert.ok(names.includes("Báo cáo quý 1.pdf") && names.includes("ảnh kỷ niệm.jpg"), names.join(", "));
  await shots("uploads-complete");
});

test("a folder chosen in the picker is mirrored on Drive", async () => {
  const dir = path.join(files, "Hồ sơ");
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, "hợp đồng.txt"), crypto.randomBytes(1200));
  shell.dialogAnswer = [dir];
  await page.getByRole("button", { name: "Tải thư mục lên", exact: true }).click();
  await page.locator(".toast-item.is-success", { hasText: "Đã thêm 1 mục vào hàng đợi tải lên Drive của tôi" }).waitFor();
  assert.deepEqual(shell.dialogCalls.at(-1), { multiple: true, directory: true, title: "Chọn thư mục tải lên Google Drive" });
  await waitStatus("hợp đồng.txt", "Hoàn tất");
  const state = await server.driveState();
  const folder = state.items.find((i) => i.name === "Hồ sơ");
  assert.ok(folder, "the folder was created on Drive");
  assert.deepEqual(state.items.find((i) => i.name === "hợp đồng.txt").parents, [folder.id]);
});

test("a file dropped on the window shows on the queue and completes", async () => {
  const file = makeFile("kéo thả.txt", 1500);
  await shell.emit("window:drag-enter", { paths: [file], position: { x: 40, y: 40 } });
  await page.locator(".link-download-card.dragging").waitFor();
  await shots("dragging");
  await shell.emit("window:drag-drop", { paths: [file], position: { x: 40, y: 40 } });
  await page.locator(".link-download-card.dragging").waitFor({ state: "detached" });
  await page.locator(".toast-item.is-success", { hasText: 'Đã thêm 1 mục vào hàng đợi tải lên "Drive của tôi"' }).waitFor();
  await waitStatus("kéo thả.txt", "Hoàn tất");
  assert.ok((await driveNames()).includes("kéo thả.txt"));
});

test("a running upload shows its progress, pauses, resumes and completes", async () => {
  // The server keeps the first 2 MiB and then holds the upload: however fast
  // the machine, it is still running while the test looks at it.
  const big = makeFile("video lớn.mp4", 16 * 1024 * 1024);
  await server.holdUploads(2 * 1024 * 1024);
  shell.dialogAnswer = [big];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await server.uploadsHeld();
  await waitStatus("video lớn.mp4", "Đang truyền");
  const r = row("video lớn.mp4");
  await closeToasts();
  await r.locator(".transfer-speed").waitFor();
  // Progress counts what the server took: the 2 MiB it keeps (and what its
  // socket holds), never the whole file; once nothing moves the row says it
  // waits for Drive rather than showing a speed.
  await waitValue(async () => /^[2-9]\.\d MB \/ 16\.0 MB \(\d+%\)$/.test(await r.locator(".transfer-size").innerText()), true);
  assert.match(await r.locator(".transfer-speed").innerText(), /(KB|MB)\/s • |Chờ Drive/);
  await r.locator(".progress-fill.upload").waitFor();
  assert.match(await page.locator(".time-left").innerText(), /Còn [\d.]+ (KB|MB) \(1 tác vụ\)/);
  await shots("upload-running", r);

  const idle = idleTick();
  const finished = [];
  const stopFinished = bridgeRef.current.onEvent((event) => event === "transfer:queue_finished" && finished.push(event));
  await r.getByRole("button", { name: "Tạm dừng" }).click();
  await waitStatus("video lớn.mp4", "Tạm dừng");
  // The only running transfer paused: the queue is idle, but nothing has
  // finished, so nothing says so (the end of a run goes out with that tick).
  await idle;
  await tasksOf();
  stopFinished();
  assert.deepEqual(finished, []);
  assert.equal(await page.locator(".toast-item", { hasText: ALL_DONE }).count(), 0);
  assert.deepEqual(await r.locator(".transfer-actions button").evaluateAll((bs) => bs.map((x) => x.getAttribute("aria-label"))), [
    "Tiếp tục", "Hủy",
  ]);
  const paused = (await tasksOf()).find((t) => t.fileName === "video lớn.mp4");
  assert.equal(paused.status, "paused");
  assert.ok(paused.transferredBytes < paused.totalBytes);
  await shots("upload-paused", r);

  await server.releaseUploads();
  await r.getByRole("button", { name: "Tiếp tục" }).click();
  await waitStatus("video lớn.mp4", "Hoàn tất", 60000);
  // Now every task of the run has ended.
  await page.locator(".toast-item", { hasText: ALL_DONE }).waitFor();
  const item = (await server.driveState()).items.find((i) => i.name === "video lớn.mp4");
  assert.equal(Number(item.size), 16 * 1024 * 1024);
});

test("a held upload says what it waits for once no byte has moved for 10 s, and so does the time left", async () => {
  // Bigger than a chunk and than the sockets' buffers: held at the server
  // after 1 MiB, the upload stops moving well before its last byte.
  const file = makeFile("bị giữ lại.bin", 32 * 1024 * 1024);
  await server.holdUploads(1024 * 1024);
  shell.dialogAnswer = [file];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await server.uploadsHeld();
  await waitStatus("bị giữ lại.bin", "Đang truyền");
  await closeToasts();
  const r = row("bị giữ lại.bin");
  // No event comes while it is held: the row turns by its own clock, in the
  // speed's place (the row keeps its height).
  const stall = r.locator(".transfer-speed.is-stalled");
  await stall.waitFor({ timeout: 40000 });
  assert.match(await stall.locator("[aria-hidden]").innerText(), /^Chờ Drive (nhận dữ liệu|trả lời) • \d+ giây$/);
  assert.match(
    await stall.getAttribute("title"),
    /^Đang chờ Google Drive (nhận tiếp dữ liệu — không gửi được byte nào trong|trả lời — chưa có byte nào sau) \d+ giây$/,
  );
  // Drive takes nothing: the row does not say it is transferring, and no speed or time left.
  assert.doesNotMatch(await r.innerText(), /B\/s|Đang truyền|• \d+s/);
  assert.equal(await r.locator(".status-chip").innerText(), "Chờ Drive");
  await page.locator(".time-left-value", { hasText: "Chưa rõ — không có dữ liệu nào đang truyền" }).waitFor({ timeout: 10000 });
  await shots("upload-stalled", r);
  await server.releaseUploads();
  await waitStatus("bị giữ lại.bin", "Hoàn tất", 90000);
  assert.equal(await r.locator(".transfer-speed.is-stalled").count(), 0);
});

test("a cancelled upload offers to continue or be removed, not to cancel", async () => {
  const file = makeFile("bỏ dở.iso", 16 * 1024 * 1024);
  await server.holdUploads(2 * 1024 * 1024);
  shell.dialogAnswer = [file];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await server.uploadsHeld();
  await waitStatus("bỏ dở.iso", "Đang truyền");
  const r = row("bỏ dở.iso");
  await closeToasts();
  await r.getByRole("button", { name: "Hủy" }).click();
  await waitStatus("bỏ dở.iso", "Đã hủy");
  await server.releaseUploads();
  assert.deepEqual(await r.locator(".transfer-actions button").evaluateAll((bs) => bs.map((x) => x.getAttribute("aria-label"))), [
    "Tiếp tục", "Xóa khỏi danh sách",
  ]);
  assert.ok(!(await driveNames()).includes("bỏ dở.iso"));
  // The failed / cancelled tab holds it; the completed one does not.
  await page.getByRole("tab", { name: /Lỗi \/ Hủy/ }).click();
  assert.equal(await page.locator(".transfer-row").count(), 1);
  await shots("tab-failed-cancelled");
  await page.getByRole("tab", { name: /Tất cả/ }).click();

  await r.getByRole("button", { name: "Xóa khỏi danh sách" }).click();
  await r.waitFor({ state: "detached" });
  assert.ok(!(await tasksOf()).some((t) => t.fileName === "bỏ dở.iso"));
});

test("an upload the server refuses fails, shows the error and is retried", async () => {
  await server.fail("POST", "^/upload/drive/v3/files.*", 400, 20);
  const file = makeFile("thử lại.docx", 2000);
  shell.dialogAnswer = [file];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await waitStatus("thử lại.docx", "Lỗi");
  const r = row("thử lại.docx");
  await r.locator(".transfer-row-error").waitFor();
  assert.equal(await r.locator(".transfer-row-error .error-summary").innerText(), "Google Drive từ chối yêu cầu này; hãy kiểm tra lại tệp rồi thử lại.");
  assert.match(await r.locator(".transfer-row-error .error-detail code").textContent(), /\(400\)/);
  assert.deepEqual(await r.locator(".transfer-actions button").evaluateAll((bs) => bs.map((x) => x.getAttribute("aria-label"))), [
    "Thử lại", "Hủy", "Xóa khỏi danh sách",
  ]);
  assert.ok(await r.locator(".progress-fill.failed").count(), "the bar is marked failed");
  const retryAll = page.getByRole("button", { name: "Thử lại lỗi (1)" });
  await retryAll.waitFor();
  // The total progress leaves the failed task out instead of waiting for it.
  // (Said beside the count with the chart open, as the count's tooltip when folded.)
  await page.waitForFunction(() => {
    const open = document.querySelector(".total-progress-left")?.textContent ?? "";
    const folded = document.querySelector(".total-progress-strip")?.getAttribute("title") ?? "";
    return /không tính \d+ tác vụ lỗi\/đã hủy/.test(open + folded);
  });
  await shots("upload-failed", r);
  // The row's own retry, after the faults are used up.
  await clearFaults();
  await r.getByRole("button", { name: "Thử lại" }).click();
  await waitStatus("thử lại.docx", "Hoàn tất");
  assert.equal(await r.locator(".transfer-row-error").count(), 0);
  assert.equal(await retryAll.count(), 0);
  assert.ok((await driveNames()).includes("thử lại.docx"));
});

// Uses up what is left of the scripted upload faults with requests of our own.
async function clearFaults() {
  for (let i = 0; i < 40; i += 1) {
    const res = await fetch(`${server.base}/upload/drive/v3/files?uploadType=resumable`, { method: "POST", body: "{}" });
    await res.arrayBuffer();
    if (res.status !== 400) return;
  }
}

test("failed uploads are retried all at once from the toolbar", async () => {
  await server.fail("POST", "^/upload/drive/v3/files.*", 400, 20);
  const file = makeFile("lỗi hàng loạt.txt", 900);
  shell.dialogAnswer = [file];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await waitStatus("lỗi hàng loạt.txt", "Lỗi");
  await clearFaults();
  await page.getByRole("button", { name: "Thử lại lỗi (1)" }).click();
  await page.locator(".toast-item.is-success", { hasText: "Đã đưa 1 tác vụ lỗi vào hàng đợi thử lại" }).waitFor();
  await waitStatus("lỗi hàng loạt.txt", "Hoàn tất");
});

test("a completed upload's public link is made and copied", async () => {
  const r = row("Báo cáo quý 1.pdf");
  await r.getByRole("button", { name: "Chia sẻ link" }).click();
  await confirmShare();
  await page.locator(".toast-item.is-success", { hasText: 'Đã sao chép link chia sẻ "Báo cáo quý 1.pdf"' }).waitFor();
  const item = (await server.driveState()).items.find((i) => i.name === "Báo cáo quý 1.pdf");
  assert.ok(item.permissions.some((p) => p.type === "anyone" && p.role === "reader"), JSON.stringify(item.permissions));
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(copied, new RegExp(item.id));
});

test("without a clipboard the made link is shown in the toast", async () => {
  await page.evaluate(() => {
    Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    document.execCommand = () => false;
  });
  try {
    await closeToasts();
    await row("kéo thả.txt").getByRole("button", { name: "Chia sẻ link" }).click();
    await confirmShare();
    const item = (await server.driveState()).items.find((i) => i.name === "kéo thả.txt");
    const t = page.locator(".toast-item.is-success", { hasText: "Đã tạo link chia sẻ: " });
    await t.waitFor();
    assert.match(await t.innerText(), new RegExp(`Đã tạo link chia sẻ: \\S*${item.id}`));
  } finally {
    await page.reload();
    await page.locator(".transfer-row").first().waitFor();
  }
});

test("filters, search and sort narrow and order the rows", async () => {
  const all = await page.locator(".transfer-row").count();
  assert.equal(await page.locator(".filter-shown").innerText(), `Hiển thị ${all} / ${all} tác vụ`);
  const search = page.getByRole("searchbox", { name: "Lọc tác vụ theo tên tệp hoặc đường dẫn" });
  await search.fill("  KỶ NIỆM ");
  await page.locator(".filter-shown", { hasText: `Hiển thị 1 / ${all} tác vụ` }).waitFor();
  await page.getByRole("button", { name: "Xóa lọc" }).click();
  assert.equal(await search.inputValue(), "");
  assert.equal(await page.getByRole("button", { name: "Xóa lọc" }).count(), 0);
  await page.getByRole("combobox", { name: "Sắp xếp tác vụ" }).selectOption("name_asc");
  const names = await page.locator(".transfer-name").evaluateAll((els) => els.map((e) => e.getAttribute("title")));
  const sorted = [...names].sort(new Intl.Collator("vi", { numeric: true, sensitivity: "base" }).compare);
  assert.deepEqual(names, sorted);
  await page.getByRole("combobox", { name: "Lọc theo chiều truyền" }).selectOption("download");
  await page.locator(".transfer-empty").waitFor();
  await shots("filtered-empty");
  await page.getByRole("button", { name: "Xóa lọc" }).click();
  await page.locator(".filter-shown", { hasText: `Hiển thị ${all} / ${all} tác vụ` }).waitFor();
});

test("a blank link asks for one, an unknown one shows the back end's error", async () => {
  const input = page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" });
  await input.fill("   ");
  assert.equal(await page.getByRole("button", { name: "Tải xuống", exact: true }).isDisabled(), true);
  const cardTop = () => page.evaluate(() => document.querySelector(".link-download-card").getBoundingClientRect().top);
  const before = await cardTop();
  await page.locator(".link-form").evaluate((f) => f.requestSubmit());
  // Said under the field it is about, in the card, opaque: never over the queue's rows.
  const banner = page.locator(".link-download-card [role=alert]");
  await banner.getByText("Vui lòng dán link hoặc ID Google Drive cần tải.").waitFor();
  assert.equal(await page.locator(".transfers-error").count(), 0);
  assert.equal(await cardTop(), before);
  const [gap, background] = await banner.evaluate((b) => [
    b.getBoundingClientRect().top - document.querySelector(".link-form").getBoundingClientRect().bottom,
    getComputedStyle(b).backgroundColor,
  ]);
  assert.ok(gap >= 0 && gap < 16, `the error is ${gap}px under the field`);
  assert.doesNotMatch(background, /\/|rgba|transparent/, `see-through background: ${background}`);
  // Typing again takes it away.
  await input.fill("https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUvWxYz0123456789/view");
  await banner.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Tải xuống", exact: true }).click();
  await banner.locator(".error-summary").getByText("Không truy cập được link Google Drive (ID: 1AbCdEfGhIjKlMnOpQrStUvWxYz0123456789)", { exact: false }).waitFor();
  await shots("link-error");
  await input.fill("");
  await banner.waitFor({ state: "detached" });
});

test("a Drive link is downloaded into the chosen folder", async () => {
  const ids = await server.seed({ items: [{ ref: "f", name: "tài liệu chia sẻ.bin", size: 300000 }] });
  const target = tempDir("tessavon-link-target-");
  shell.dialogAnswer = target;
  await page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" }).fill(`https://drive.google.com/file/d/${ids.f}/view`);
  await page.getByRole("button", { name: "Chọn thư mục lưu riêng cho link này" }).click();
  await page.getByRole("status").filter({ hasText: "Đã thêm 1 tệp vào hàng đợi tải xuống tốc độ cao." }).waitFor();
  // The chooser opens in the download folder of Settings.
  const stored = (await bridgeRef.current.call("get_settings")).ok;
  assert.deepEqual(shell.dialogCalls.at(-1), {
    directory: true, multiple: false, defaultPath: stored.downloadDir, title: "Chọn thư mục lưu tệp tải từ link",
  });
  assert.equal(await page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" }).inputValue(), "");
  await waitStatus("tài liệu chia sẻ.bin", "Hoàn tất");
  const r = row("tài liệu chia sẻ.bin");
  assert.ok(await r.locator(".dir-badge.download.is-done").count());
  // How it travelled is the size's tooltip, not a chip on the row.
  assert.match(await r.locator(".transfer-size").getAttribute("title"), /\d+ luồng/);
  assert.equal(await r.locator(".transfer-tag:not(.transfer-account)").count(), 0);
  assert.equal(fs.statSync(path.join(target, "tài liệu chia sẻ.bin")).size, 300000);
  // Typing again clears the message.
  await page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" }).fill("x");
  assert.equal(await page.locator(".link-success").count(), 0);
  await page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" }).fill("");
});

test("a failing share shows the server's error in the screen's banner", async () => {
  await server.fail("POST", "^/drive/v3/files/[^/]+/permissions.*", 500, 20);
  await row("ảnh kỷ niệm.jpg").getByRole("button", { name: "Chia sẻ link" }).click();
  await confirmShare();
  const banner = page.locator(".transfers-error");
  await banner.waitFor({ timeout: 30000 });
  assert.notEqual((await banner.locator(".error-summary").innerText()).trim(), "");
  await shots("share-error");
  await banner.getByRole("button", { name: "Đóng" }).click();
  await banner.waitFor({ state: "detached" });
});

test("the quick speed limit and keep-awake are saved", async () => {
  await page.getByRole("combobox", { name: "Giới hạn băng thông nhanh" }).selectOption("0");
  await page.locator(".toast-item.is-info", { hasText: "Đã mở không giới hạn tốc độ truyền" }).waitFor();
  assert.equal((await bridgeRef.current.call("get_settings")).ok.speedLimitMbps, 0);
  // The extra option goes once the limit is one of the five.
  assert.equal(await page.getByRole("combobox", { name: "Giới hạn băng thông nhanh" }).locator("option").count(), 5);
  await page.getByRole("combobox", { name: "Giới hạn băng thông nhanh" }).selectOption("15");
  await page.locator(".toast-item.is-info", { hasText: "Đã giới hạn tốc độ ở mức 15 MB/s" }).waitFor();
  assert.equal((await bridgeRef.current.call("get_settings")).ok.speedLimitMbps, 15);

  const awake = page.getByRole("button", { name: "Chống ngủ máy" });
  await awake.click();
  await page.locator(".toast-item.is-info", { hasText: "Đã tắt chống ngủ máy khi truyền tải" }).waitFor();
  assert.equal(await awake.getAttribute("aria-pressed"), "false");
  assert.equal((await bridgeRef.current.call("get_settings")).ok.keepAwake, false);
  await awake.click();
  await page.locator(".toast-item.is-info", { hasText: "Đã bật chống ngủ máy khi truyền tải" }).waitFor();
  assert.equal((await bridgeRef.current.call("get_settings")).ok.keepAwake, true);
});

test("pause all, resume all and cancel all through its dialog", async () => {
  const settings = (await bridgeRef.current.call("get_settings")).ok;
  await bridgeRef.current.call("update_settings", { settings: { ...settings, speedLimitMbps: 1 } });
  const a = makeFile("hàng loạt 1.bin", 6 * 1024 * 1024);
  const b = makeFile("hàng loạt 2.bin", 6 * 1024 * 1024);
  // Held at the server throughout (resumed chunks too): neither can finish
  // before it is cancelled.
  await server.holdUploads(1024 * 1024);
  shell.dialogAnswer = [a, b];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await page.locator(".toast-item", { hasText: "Đã thêm 2 mục" }).waitFor();
  await server.uploadsHeld(2);
  await page.getByRole("button", { name: "Tạm dừng tất cả" }).click();
  await page.locator(".toast-item.is-success", { hasText: "Đã tạm dừng tất cả tác vụ đang chạy/chờ" }).waitFor();
  await waitStatus("hàng loạt 1.bin", "Tạm dừng");
  await waitStatus("hàng loạt 2.bin", "Tạm dừng");
  assert.equal(await page.getByRole("button", { name: "Tạm dừng tất cả" }).isDisabled(), true);

  await page.getByRole("button", { name: "Tiếp tục tất cả" }).click();
  await page.locator(".toast-item.is-success", { hasText: "Đã tiếp tục tất cả tác vụ đang tạm dừng" }).waitFor();
  await page.locator(".transfer-row .status-chip.running, .transfer-row .status-chip.queued, .transfer-row .status-chip.hashing").first().waitFor();

  await page.getByRole("button", { name: "Hủy tất cả" }).click();
  const dialog = page.locator(".cancel-all-dialog");
  await dialog.waitFor({ state: "visible" });
  assert.match(await dialog.innerText(), /Thao tác này sẽ hủy toàn bộ 2 tác vụ đang chạy, đang chờ, tạm dừng hoặc lỗi \(và xóa các tệp tải dở \.tessavon\.part\)\. Các tệp đã hoàn tất sẽ được giữ nguyên\./);
  assert.equal(await dialog.locator("code").innerText(), ".tessavon.part");
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Không, giữ lại");
  await shots("cancel-all-dialog");
  await dialog.getByRole("button", { name: "Không, giữ lại" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.ok((await tasksOf()).some((t) => t.status !== "cancelled" && t.fileName.startsWith("hàng loạt")));

  await page.getByRole("button", { name: "Hủy tất cả" }).click();
  await dialog.waitFor({ state: "visible" });
  await dialog.getByRole("button", { name: "Hủy tất cả" }).click();
  await page.locator(".toast-item.is-success", { hasText: "Đã hủy tất cả tác vụ đang hoạt động" }).waitFor();
  await waitStatus("hàng loạt 1.bin", "Đã hủy");
  await waitStatus("hàng loạt 2.bin", "Đã hủy");
  await server.releaseUploads();
  assert.equal(await page.getByRole("button", { name: "Hủy tất cả" }).isDisabled(), true);
});

test("an upload whose bytes are all sent says that it waits for Drive's confirmation", async () => {
  const settings = (await bridgeRef.current.call("get_settings")).ok;
  await bridgeRef.current.call("update_settings", { settings: { ...settings, speedLimitMbps: 0 } });
  const size = 6 * 1024 * 1024;  // past the single-request size, inside one chunk
  const file = makeFile("chờ xác nhận.bin", size);
  // The server reads every byte of the chunk and holds its answer: the upload
  // has sent everything and only Drive's confirmation is missing.
  await server.holdUploads(size);
  shell.dialogAnswer = [file];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await server.uploadsHeld();
  const r = row("chờ xác nhận.bin");
  await r.locator(".status-chip", { hasText: "Chờ Drive xác nhận" }).waitFor();
  assert.equal(await r.locator(".transfer-speed").innerText(), "Đã gửi hết, đang chờ Google Drive xác nhận tệp…");
  assert.match(await r.locator(".transfer-size").innerText(), /\(100%\)$/);
  const text = await r.innerText();
  assert.doesNotMatch(text, /Đang truyền/);
  assert.doesNotMatch(text, /B\/s/);
  await shots("upload-awaiting-drive", r);
  await server.releaseUploads();
  await waitStatus("chờ xác nhận.bin", "Hoàn tất", 60000);
  assert.ok((await driveNames()).includes("chờ xác nhận.bin"));
});

test("a ZIP job's card shows above the queue, finishes and is closed", async () => {
  const settings = (await bridgeRef.current.call("get_settings")).ok;
  await bridgeRef.current.call("update_settings", { settings: { ...settings, speedLimitMbps: 0 } });
  const dir = path.join(files, "Ảnh chuyến đi");
  fs.mkdirSync(dir);
  for (let i = 1; i <= 3; i += 1) fs.writeFileSync(path.join(dir, `ảnh ${i}.jpg`), crypto.randomBytes(40000));
  // A finished card removes itself after a few seconds of the page's clock:
  // the clock stands still until the card has been looked at and closed, so
  // a slow machine cannot take it away first.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  // The archive is asked for the way the local pane asks for it.
  const started = await bridgeRef.current.call("compress_and_enqueue_upload", {
    paths: [dir], archiveName: "chuyến đi.zip", compressionLevel: "Normal", keepLocalCopy: false, localDir: null, driveParentId: "root",
  });
  assert.ok("ok" in started, JSON.stringify(started));
  const card = page.locator(`.zip-progress-card[data-job-id="${started.ok}"]`);
  await card.locator(".zip-badge", { hasText: "Đã đưa vào hàng đợi tải lên" }).waitFor();
  assert.ok(await card.evaluate((c) => c.classList.contains("is-completed")));
  assert.match(await card.locator(".zip-name").innerText(), /chuyến đi/);
  assert.equal(await card.locator(".zip-bar-fill.is-done").evaluate((b) => b.style.width), "100%");
  await shots("zip-completed");
  await card.getByRole("button", { name: "Đóng thông báo nén ZIP" }).click();
  await card.waitFor({ state: "detached" });
  await page.clock.resume();
  // The archive went on as an ordinary upload.
  await page.locator(".transfer-row .transfer-name[title*='chuyến đi']").first().waitFor();
});

// Waits (bounded) until nothing in the queue runs or waits.
async function queueSettled(timeout = 120000) {
  const end = Date.now() + timeout;
  for (;;) {
    const tasks = await tasksOf();
    if (tasks.every((t) => !["queued", "hashing", "running"].includes(t.status))) return tasks;
    if (Date.now() > end) throw new Error(`the queue still runs after ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test("a long queue keeps a window of rows in the page, puts new work first and gets the screen", async () => {
  const dir = path.join(files, "Nhiều tệp");
  fs.mkdirSync(dir);
  for (let i = 1; i <= 190; i += 1) fs.writeFileSync(path.join(dir, `mục ${i}.txt`), `nội dung ${i} ${crypto.randomUUID()}`);
  shell.dialogAnswer = [dir];
  // From the top of the queue: rows scrolled past stay in view while new
  // ones come in above them, which would keep the list near its end.
  await page.locator(".transfer-queue-scroll").evaluateAll((els) => {
    for (const el of els) el.scrollTop = 0;
  });
  await page.getByRole("button", { name: "Tải thư mục lên", exact: true }).click();
  // The folder is made on Drive and a row stored per file before the answer
  // comes; a loaded machine can take well over the default limit for that.
  await page
    .locator(".toast-item.is-success", { hasText: "Đã thêm 1 mục vào hàng đợi tải lên Drive của tôi" })
    .waitFor({ timeout: 180_000 });
  await closeToasts();
  const settled = await queueSettled();
  assert.ok(settled.length > 190, String(settled.length));

  // A new upload, held at the server while it runs, comes first and in sight.
  const fresh = path.join(files, "mới nhất.bin");
  fs.writeFileSync(fresh, crypto.randomBytes(6 * 1024 * 1024));
  await server.holdUploads(1024 * 1024);
  shell.dialogAnswer = [fresh];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await server.uploadsHeld(1);
  await closeToasts();
  const total = settled.length + 1;
  await page.locator(".filter-shown", { hasText: `Hiển thị ${total} / ${total} tác vụ` }).waitFor();
  await page.locator('.virtual-row[data-index="0"] .transfer-row.is-running .transfer-name[title="mới nhất.bin"]').waitFor();
  const inPage = await page.locator(".transfer-row").count();
  assert.ok(inPage < 60, `rows in the page: ${inPage}`);

  // The queue gets the screen: the link card and the chart fold to one line.
  for (const [width, height, least] of [
    [1220, 790, 8],
    [960, 620, 4],
  ]) {
    await page.setViewportSize({ width, height });
    await page.locator(".transfers-overview.is-folded").waitFor();
    // Rows are measured once the new width has laid them out: wait until none overlaps the next.
    await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll(".transfer-queue-scroll .virtual-row")].map((r) => r.getBoundingClientRect());
      rows.sort((a, b) => a.top - b.top);
      return rows.length > 1 && rows.every((r, i) => i === 0 || rows[i - 1].bottom <= r.top + 0.5);
    });
    const whole = await page.locator(".transfer-queue-scroll").evaluate((list) => {
      const box = list.getBoundingClientRect();
      return [...list.querySelectorAll(".transfer-row")].filter((r) => {
        const b = r.getBoundingClientRect();
        return b.top >= box.top && b.bottom <= box.bottom;
      }).length;
    });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await screenshot(page, `transfers-long-queue-${width}x${height}-${scheme}`);
    }
    await page.emulateMedia({ colorScheme: "light" });
    assert.ok(whole >= least, `${whole} whole rows at ${width}x${height}`);
  }
  // The chart comes back on request and folds again; a tall window shows it open.
  await page.getByRole("button", { name: "Hiện biểu đồ" }).click();
  await page.locator(".transfer-chart-card").waitFor();
  await screenshot(page, "transfers-long-queue-chart-open");
  await page.getByRole("button", { name: "Thu gọn biểu đồ" }).click();
  await page.locator(".transfers-overview.is-folded").waitFor();
  await page.setViewportSize({ width: 1600, height: 1000 });
  await page.locator(".transfers-overview:not(.is-folded)").waitFor();
  await screenshot(page, "transfers-long-queue-1600");
  await page.setViewportSize({ width: 1220, height: 790 });

  // The last row is reached by scrolling, and the page stays small.
  await page.locator(".transfer-queue-scroll").evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await page.locator(`.virtual-row[data-index="${total - 1}"]`).waitFor();
  assert.ok((await page.locator(".transfer-row").count()) < 60);
  await server.releaseUploads();
  await queueSettled();
});

test("clearing finished rows keeps nothing completed or cancelled", async () => {
  const clear = page.getByRole("button", { name: "Xóa đã xong" });
  assert.equal(await clear.isDisabled(), false);
  await clear.click();
  await page.locator(".toast-item.is-success", { hasText: "Đã dọn danh sách tác vụ đã hoàn tất / đã hủy" }).waitFor();
  await page.locator(".transfer-empty").waitFor();
  assert.deepEqual(await tasksOf(), []);
  assert.equal(await clear.isDisabled(), true);
  // What was uploaded stays on Drive.
  assert.ok((await driveNames()).includes("Báo cáo quý 1.pdf"));
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
  await shots("cleared");
});
