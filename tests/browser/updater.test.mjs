// The update flows of the page against stubbed answers of the window's
// updater, for what the real one is too quick or too strict to show: the
// dialog held open during a slow download, a release note that looks like
// markup, a failing check. update_install.test.mjs runs the real updater.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Bridge, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page, shell;
const update = { rid: 7, version: "0.3.0", date: "2026-12-01T09:30:00Z", body: "feat(ui): new chart\nfix: crash on start\n<img src=x onerror=alert(1)>", currentVersion: "0.2.1" };

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-updater-")).start() };
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

test("a silent check that finds a newer version opens the dialog", async () => {
  ({ page, shell } = await openPage(browser, site, bridgeRef));
  shell.check = async () => update;
  const dialog = page.locator("dialog.update-dialog");
  await dialog.waitFor({ state: "visible", timeout: 10000 });
  assert.equal(await dialog.locator(".update-ver-old").innerText(), "v0.2.1");
  assert.equal(await dialog.locator(".update-ver-new").innerText(), "v0.3.0");
  assert.match(await dialog.locator(".update-ver-date").innerText(), /^• .*2026/);
  const bullets = await dialog.locator(".update-changelog li").allInnerTexts();
  assert.deepEqual(bullets, ["New chart", "Crash on start", "<img src=x onerror=alert(1)>"]);
  assert.equal(await page.locator(".update-changelog img").count(), 0);
  await screenshot(page, "update-dialog-light");
  await dialog.getByRole("button", { name: "Để sau" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.equal(await page.locator(".topbar-update-pill").innerText(), "Bản mới v0.3.0");
  await page.locator(".update-banner").getByText("Có phiên bản Tessavon mới: v0.3.0").waitFor();
  assert.match(await page.locator(".update-banner").innerText(), /New chart • Crash on start/);
});

test("an installer with a bad signature is refused and can be tried again", async () => {
  shell.downloadAndInstall = async (args, send) => {
    assert.equal(args.rid, 7);
    await send({ event: "Started", data: { contentLength: 1000 } });
    await send({ event: "Progress", data: { chunkLength: 1000 } });
    throw "minisign: the signature does not match the downloaded file";
  };
  await page.locator(".topbar-update-pill").click();
  const dialog = page.locator("dialog.update-dialog");
  await dialog.getByRole("button", { name: "Cập nhật & Khởi động lại" }).click();
  await dialog
    .getByRole("alert")
    .getByText("Bản cập nhật tải về không khớp chữ ký nên đã bị bỏ; hãy thử lại sau.")
    .waitFor();
  assert.equal(await dialog.getByRole("alert").locator(".error-detail code").textContent(), "minisign: the signature does not match the downloaded file");
  assert.equal(shell.restarts, 0);
  await dialog.getByRole("button", { name: "Thử cập nhật lại" }).waitFor();
});

test("a good installer downloads with progress, cannot be dismissed meanwhile, and restarts", async () => {
  let finish;
  const gate = new Promise((r) => (finish = r));
  shell.downloadAndInstall = async (args, send) => {
    await send({ event: "Started", data: { contentLength: 2000 } });
    await send({ event: "Progress", data: { chunkLength: 500 } });
    await gate;
    await send({ event: "Progress", data: { chunkLength: 1500 } });
    await send({ event: "Finished" });
    return null;
  };
  const dialog = page.locator("dialog.update-dialog");
  await dialog.getByRole("button", { name: "Thử cập nhật lại" }).click();
  await dialog.getByRole("button", { name: "Đang tải (25%)" }).waitFor();
  assert.equal(await page.locator(".topbar-update-pill").innerText(), "Đang tải 25%");
  await page.keyboard.press("Escape");
  await page.mouse.click(5, 5);
  assert.equal(await dialog.evaluate((d) => d.open), true);
  assert.equal(await dialog.getByRole("button", { name: "Để sau" }).count(), 0);
  await screenshot(page, "update-downloading-light");
  finish();
  await page.waitForFunction(() => true);
  for (let i = 0; i < 50 && shell.restarts === 0; i += 1) await new Promise((r) => setTimeout(r, 100));
  assert.equal(shell.restarts, 1);
  await dialog.getByRole("button", { name: "Đang cài đặt..." }).waitFor();
});

test("a manual check that finds nothing says so; a failing one shows its text", async () => {
  ({ page, shell } = await openPage(browser, site, bridgeRef));
  shell.check = async () => ({ ...update, rid: 8 });
  await page.locator("dialog.update-dialog").waitFor({ state: "visible", timeout: 10000 });
  await page.locator("dialog.update-dialog").getByRole("button", { name: "Để sau" }).click();
  shell.check = async () => null;
  await page.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  await page.getByRole("tab", { name: "Hệ thống & Cập nhật" }).click();
  assert.match(await page.locator(".update-row").first().innerText(), /Cập nhật phần mềm \(v0\.2\.1\)/);
  await page.getByRole("button", { name: "Kiểm tra cập nhật" }).click();
  await page.getByText("Bạn đang sử dụng phiên bản mới nhất.").waitFor();
  // The record the window handed out before is released.
  assert.deepEqual(shell.released, [8]);
  shell.check = async () => {
    throw "the update server answered 404";
  };
  await page.getByRole("button", { name: "Kiểm tra cập nhật" }).click();
  await page.getByText("Không thể kiểm tra cập nhật: Máy chủ cập nhật chưa trả lời được; hãy thử lại sau.").waitFor();
  assert.equal(await page.locator("dialog.update-dialog").evaluate((d) => d.open), false);
});
