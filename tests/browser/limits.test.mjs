// Google's limits as a person sees them: uploads past the daily cap wait
// with their reason and next attempt instead of failing, the sidebar shows
// today's uploads, the slowing down and the parked account, "Thử ngay"
// tries at once; a full Drive and a file's download quota wait the same way.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

const EMAIL = "an@example.com";
let server, site, browser, bridgeRef, page, shell;
const files = tempDir("tessavon-limits-files-");

function makeFile(name, size) {
  const file = path.join(files, name);
  fs.writeFileSync(file, crypto.randomBytes(size));
  return file;
}

async function setLimits(body) {
  const res = await fetch(`${server.base}/test/limits`, { method: "POST", body: JSON.stringify(body) });
  assert.equal(res.status, 204, await res.text());
}

async function shots(name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const width of [1220, 860]) {
      await page.setViewportSize({ width, height: 790 });
      await screenshot(page, `limits-${name}-${width}-${scheme}`);
    }
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.setViewportSize({ width: 1220, height: 790 });
}

const row = (fileName) => page.locator(".transfer-row", { has: page.locator(`.transfer-name[title="${fileName}"]`) });
const chip = (fileName) => row(fileName).locator(".status-chip");
async function waitStatus(fileName, label, timeout = 60000) {
  await chip(fileName).filter({ hasText: label }).waitFor({ timeout });
}
const limitsBox = () => page.locator(".drive-limits");
const tasksOf = async () => (await bridgeRef.current.call("list_transfers")).ok.tasks;

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-limits-")).start() };
  const saved = await bridgeRef.current.call("save_oauth_config", { clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
  assert.ok("ok" in saved, JSON.stringify(saved));
  // One upload at a time, so the one that meets the cap is the one that runs; downloads
  // into a folder of this run's own, where no earlier run's file takes their names.
  const settings = (await bridgeRef.current.call("get_settings")).ok;
  const updated = await bridgeRef.current.call("update_settings", {
    settings: { ...settings, maxConcurrentUploads: 1, downloadDir: tempDir("tessavon-limits-downloads-") },
  });
  assert.ok("ok" in updated, JSON.stringify(updated));
  browser = await launchBrowser();
  ({ page, shell } = await openPage(browser, site, bridgeRef));
  await server.queueAccount({ email: EMAIL, name: "An Nguyễn", limit: "16106127360", usage: "2147483648" });
  // The page knows its client before the picker can sign in: until its status answers,
  // the picker would open the OAuth dialog instead.
  await page.locator(".account-card").getByText("Chưa kết nối Google").waitFor({ timeout: 30000 });
  await page.locator(".transfer-empty").getByRole("button", { name: "Chọn tệp tải lên" }).click();
  await page.locator(".account-card").getByText("An Nguyễn").waitFor({ timeout: 30000 });
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

test("the sidebar shows today's uploads against Google's daily limit", async () => {
  await limitsBox().getByText("Đã tải lên hôm nay: 0 B / 750 GB").waitFor({ timeout: 15000 });
});

test("uploads past the daily cap wait for Google, then go on when tried again", async () => {
  // The first file fits under the cap; the next one meets it.
  await setLimits({ email: EMAIL, uploadCapBytes: 6000 });
  shell.dialogAnswer = [makeFile("biên bản họp.pdf", 4000)];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await waitStatus("biên bản họp.pdf", "Hoàn tất");
  await limitsBox().getByText(/^Đã tải lên hôm nay: 4\.\d KB \/ 750 GB$/).waitFor({ timeout: 15000 });

  const names = ["ảnh đội nhóm.jpg", "bảng lương.xlsx"];
  shell.dialogAnswer = [makeFile(names[0], 4000), makeFile(names[1], 3000)];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  // While the request procedure backs off, the running row says so with the seconds left,
  // and the sidebar says Google slows the account down.
  await row(names[0]).locator(".transfer-wait").filter({ hasText: /^Google đang giới hạn tốc độ — thử lại sau \d+ giây$/ }).waitFor({ timeout: 30000 });
  await screenshot(page, "limits-slowed-row-1220-light");
  await limitsBox().locator(".drive-limit.is-throttled").getByText(/^Google đang giới hạn tốc độ, thử lại sau \d+ giây$/).waitFor({ timeout: 30000 });
  await shots("throttled");

  // Then the uploads wait instead of failing, and say why and until when.
  for (const name of names) await waitStatus(name, "Chờ Google");
  // The engine's clock against the browser's, minutes rounded up: see the full Drive below.
  for (const name of names) {
    assert.match(await row(name).locator(".transfer-wait").innerText(), /^Đã chạm giới hạn tải lên trong ngày của Google — tự thử lại lúc \d\d:\d\d( ngày \d\d\/\d\d)? \(sau (29|30|31) phút\)$/);
  }
  await limitsBox().locator(".drive-limit.is-parked").getByText(/^Google tạm ngừng nhận tệp tải lên — tự thử lại lúc \d\d:\d\d/).waitFor({ timeout: 15000 });
  assert.equal(await page.locator(".transfer-row.is-failed").count(), 0);
  for (const name of names) {
    const task = (await tasksOf()).find((t) => t.fileName === name);
    assert.equal(task.status, "queued");
    assert.equal(task.waitReason, "uploadCap");
    assert.equal(task.errorMessage, null);
    assert.ok(task.retryAtMs > Date.now() + 25 * 60 * 1000, String(task.retryAtMs));
  }
  assert.deepEqual(await row(names[0]).locator(".transfer-actions button").evaluateAll((bs) => bs.map((x) => x.getAttribute("aria-label"))), [
    "Tạm dừng", "Thử ngay", "Hủy",
  ]);
  await page.locator(".account-card").scrollIntoViewIfNeeded();
  await shots("daily-cap");

  // The time left counts down by itself: ten minutes later on the page's clock, with no
  // new event for the tasks, each row says twenty minutes; then the clock is real again.
  await page.clock.install();
  await page.clock.fastForward("10:00");
  for (const name of names) {
    await row(name).locator(".transfer-wait").filter({ hasText: /\(sau (19|20) phút\)$/ }).waitFor({ timeout: 15000 });
  }
  await screenshot(page, "limits-daily-cap-later-1220-light");
  await page.clock.setSystemTime(new Date());

  // Google takes uploads again; "Thử ngay" does not wait for the next attempt.
  await setLimits({ email: EMAIL, uploadCapBytes: null });
  await row(names[0]).getByRole("button", { name: "Thử ngay" }).click();
  for (const name of names) await waitStatus(name, "Hoàn tất");
  await limitsBox().locator(".drive-limit.is-parked").waitFor({ state: "detached", timeout: 15000 });
  for (const name of names) assert.equal(await row(name).locator(".transfer-wait").count(), 0);
});

test("a full Drive parks uploads and the sidebar says so", async () => {
  await setLimits({ email: EMAIL, driveFull: true, usage: "16106127360" });
  shell.dialogAnswer = [makeFile("video hội nghị.mp4", 5000)];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await waitStatus("video hội nghị.mp4", "Chờ Google");
  // Fifteen minutes from the engine's clock, read against the browser's: the
  // minutes round up, so a browser clock a millisecond behind reads 16, and a
  // slow page may read 14.
  assert.match(await row("video hội nghị.mp4").locator(".transfer-wait").innerText(), /^Google Drive đã đầy — tự thử lại lúc \d\d:\d\d( ngày \d\d\/\d\d)? \(sau 1[456] phút\)$/);
  await limitsBox().locator(".drive-limit.is-full").getByText(/^Google Drive đã đầy — tệp tải lên chờ đến khi có chỗ \(kiểm tra lại lúc \d\d:\d\d( ngày \d\d\/\d\d)?\)$/).waitFor({ timeout: 15000 });
  await page.locator(".account-card").scrollIntoViewIfNeeded();
  await shots("drive-full");

  // Room was made: tried at once, it completes.
  await setLimits({ email: EMAIL, driveFull: false, usage: "2147483648" });
  await row("video hội nghị.mp4").getByRole("button", { name: "Thử ngay" }).click();
  await waitStatus("video hội nghị.mp4", "Hoàn tất");
  await limitsBox().locator(".drive-limit.is-full").waitFor({ state: "detached", timeout: 15000 });
});

test("a file whose download quota is exceeded waits while others download", async () => {
  const ids = await server.seed({ items: [
    { ref: "busy", name: "tài liệu phổ biến.pdf", size: 20000 },
    { ref: "calm", name: "ghi chú.txt", size: 3000 },
  ] });
  await setLimits({ downloadQuotaFile: ids.busy, exceeded: true });
  const input = page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" });
  await input.fill(`https://drive.google.com/file/d/${ids.busy}/view, https://drive.google.com/file/d/${ids.calm}/view`);
  await page.getByRole("button", { name: "Tải xuống", exact: true }).click();
  await waitStatus("ghi chú.txt", "Hoàn tất");
  await waitStatus("tài liệu phổ biến.pdf", "Chờ Google");
  // Six hours from the engine's clock, read against the browser's: as above,
  // either clock may be a few milliseconds ahead, and the minutes round up.
  assert.match(await row("tài liệu phổ biến.pdf").locator(".transfer-wait").innerText(), /^Tệp đã vượt hạn mức tải xuống của Google — tự thử lại lúc \d\d:\d\d( ngày \d\d\/\d\d)? \(sau (5 giờ 59 phút|6 giờ|6 giờ 1 phút)\)$/);
  await row("tài liệu phổ biến.pdf").scrollIntoViewIfNeeded();
  await shots("download-quota");

  await setLimits({ downloadQuotaFile: ids.busy, exceeded: false });
  await row("tài liệu phổ biến.pdf").getByRole("button", { name: "Thử ngay" }).click();
  await waitStatus("tài liệu phổ biến.pdf", "Hoàn tất");
});
