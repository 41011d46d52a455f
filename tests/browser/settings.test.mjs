// Every setting is saved through the page and read back after the back end
// restarts; saving waits for the stored settings to be loaded.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Bridge, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page, shell, dataDir, releaseSettings;

before(async () => {
  server = await startServer();
  site = await serveDist();
  dataDir = tempDir("tessavon-settings-");
  bridgeRef = { current: await new Bridge(server, dataDir).start() };
  browser = await launchBrowser();
  const held = new Promise((r) => (releaseSettings = r));
  ({ page, shell } = await openPage(browser, site, bridgeRef, { hold: { get_settings: held } }));
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

async function slider(id, steps) {
  const s = page.locator(`#setting-${id}`);
  await s.focus();
  await page.keyboard.press("Home");
  for (let i = 0; i < steps; i += 1) await page.keyboard.press("ArrowRight");
}

test("saving stays off until the stored settings have answered", async () => {
  await page.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  const save = page.getByRole("button", { name: "Lưu cấu hình" });
  await save.waitFor();
  assert.equal(await save.isDisabled(), true);
  // An Enter in a field does not save either.
  await page.locator("#setting-downloadDir").press("Enter");
  releaseSettings();
  await page.waitForFunction(() => !document.querySelector(".settings-header-bar .btn-primary").disabled);
  const stored = (await bridgeRef.current.call("get_settings")).ok;
  assert.notEqual(stored.downloadDir, "", "the default download folder was not overwritten");
  assert.equal(await page.locator("#setting-downloadDir").inputValue(), stored.downloadDir);
});

test("every setting is saved and read back after a restart of the back end", async () => {
  await slider("downloadStreams", 11); // 1 + 11 = 12
  await slider("uploadChunkMb", 15); // 4 + 15 * 4 = 64
  await slider("maxConcurrentUploads", 2); // 3
  await slider("maxConcurrentDownloads", 20); // stops at 12
  // Files are counted as files; "luồng" is only for the streams of one file.
  assert.equal(await page.locator(".slider-row", { hasText: "Số tệp tải về cùng lúc" }).locator("strong").innerText(), "12 tệp");
  assert.equal(await page.locator(".slider-row", { hasText: "Số tệp tải lên cùng lúc" }).locator("strong").innerText(), "3 tệp");
  assert.equal(await page.locator(".slider-row", { hasText: "Số luồng tải mỗi tệp" }).locator("strong").innerText(), "12 luồng");
  assert.equal(await page.locator(".slider-row", { hasText: "Kích thước khối tải lên ban đầu" }).locator("strong").innerText(), "64 MB");
  for (const title of ["Ưu tiên HTTP/3 (QUIC)", "Tự điều chỉnh kích thước khối", "Bỏ qua tệp trùng lặp (MD5)", "Xác minh toàn vẹn MD5 sau khi tải xong", "Hỏi thư mục mỗi lần tải về"])
    await page.locator(".switch-row", { hasText: title }).locator("input").click();
  const speed = page.getByPlaceholder("0 = Không giới hạn");
  await speed.fill("-3");
  assert.equal(await speed.inputValue(), "0");
  await speed.fill("2.5");
  // A Google kind's format, from the choices offered.
  await page.locator("#setting-exportSpreadsheet").selectOption("csv");
  shell.dialogAnswer = "/tmp/tessavon-tải về";
  await page.getByRole("button", { name: "Chọn", exact: true }).click();
  await page.waitForFunction(() => document.querySelector("#setting-downloadDir").value === "/tmp/tessavon-tải về");
  assert.equal(shell.dialogCalls.at(-1).directory, true);
  assert.equal(shell.dialogCalls.at(-1).multiple, false);
  await screenshot(page, "settings-engine-edited-light");

  await page.getByRole("tab", { name: "Hệ thống & Cập nhật" }).click();
  for (const title of ["Thu gọn xuống khay hệ thống khi đóng cửa sổ", "Thông báo khi hoàn tất hàng đợi", "Tự động chống ngủ máy khi đang truyền tải", "Tiếp tục các tác vụ dở dang khi khởi động"])
    await page.locator(".switch-row", { hasText: title }).locator("input").click();
  // Enter in a field saves like the button.
  await page.getByRole("tab", { name: "Tốc độ & Truyền tải" }).click();
  await page.getByPlaceholder("0 = Không giới hạn").press("Enter");
  await page.getByText("Đã lưu và áp dụng cấu hình.").waitFor();
  // The back end's statistics events reach the page: HTTP/3 is on now.
  // The protocol is a detail for the curious: the bandwidth card's tooltip.
  await page.locator('.live-telemetry[title="Kết nối tới Google Drive: HTTP/3 (QUIC), dự phòng HTTP/2"]').waitFor();

  const expected = {
    downloadStreams: 12, uploadChunkMb: 64, maxConcurrentUploads: 3, maxConcurrentDownloads: 12,
    enableHttp3: true, adaptiveChunking: false, skipDuplicatesMd5: false, verifyDownloadMd5: false,
    speedLimitMbps: 2.5, downloadDir: "/tmp/tessavon-tải về", minimizeToTray: false, notifyOnComplete: false, keepAwake: false,
    askDownloadFolder: true,
    exportDocument: "docx", exportSpreadsheet: "csv", exportPresentation: "pptx", exportDrawing: "svg",
    resumeOnStart: true,
  };
  await bridgeRef.current.stop();
  bridgeRef.current = await new Bridge(server, dataDir).start();
  shell.follow();
  assert.deepEqual((await bridgeRef.current.call("get_settings")).ok, expected);

  await page.reload();
  await page.locator(".settings-shell").waitFor();
  await page.waitForFunction(() => !document.querySelector(".settings-header-bar .btn-primary").disabled);
  assert.equal(await page.locator("#setting-downloadStreams").inputValue(), "12");
  assert.equal(await page.locator("#setting-uploadChunkMb").inputValue(), "64");
  assert.equal(await page.locator("#setting-maxConcurrentUploads").inputValue(), "3");
  assert.equal(await page.locator("#setting-maxConcurrentDownloads").inputValue(), "12");
  assert.equal(await page.getByPlaceholder("0 = Không giới hạn").inputValue(), "2.5");
  assert.equal(await page.locator("#setting-downloadDir").inputValue(), "/tmp/tessavon-tải về");
  assert.equal(await page.locator("#setting-exportSpreadsheet").inputValue(), "csv");
  const checked = (title) => page.locator(".switch-row", { hasText: title }).locator("input").isChecked();
  assert.equal(await checked("Ưu tiên HTTP/3 (QUIC)"), true);
  assert.equal(await checked("Tự điều chỉnh kích thước khối"), false);
  assert.equal(await checked("Hỏi thư mục mỗi lần tải về"), true);
  await page.getByRole("tab", { name: "Hệ thống & Cập nhật" }).click();
  assert.equal(await checked("Thu gọn xuống khay hệ thống khi đóng cửa sổ"), false);
  assert.equal(await checked("Tự động chống ngủ máy khi đang truyền tải"), false);
});

test("a failing save shows the back end's text and keeps the edits", async () => {
  await page.getByRole("tab", { name: "Tốc độ & Truyền tải" }).click();
  await page.locator("#setting-downloadDir").fill("/tmp/giữ lại");
  shell.failNext.update_settings = "Lỗi cơ sở dữ liệu: database is locked";
  await page.getByRole("button", { name: "Lưu cấu hình" }).click();
  // One sentence a person reads; the back end's text behind "Chi tiết".
  await page.locator(".settings-error .error-summary", { hasText: "Không lưu được dữ liệu của ứng dụng trên máy" }).waitFor();
  assert.equal(await page.locator(".settings-error .error-detail code").textContent(), "Lỗi cơ sở dữ liệu: database is locked");
  assert.equal(await page.locator("#setting-downloadDir").inputValue(), "/tmp/giữ lại");
  assert.equal((await bridgeRef.current.call("get_settings")).ok.downloadDir, "/tmp/tessavon-tải về");
  // The next save goes through and clears the error.
  await page.getByRole("button", { name: "Lưu cấu hình" }).click();
  await page.getByText("Đã lưu và áp dụng cấu hình.").waitFor();
  assert.equal(await page.locator(".settings-error").count(), 0);
  assert.equal((await bridgeRef.current.call("get_settings")).ok.downloadDir, "/tmp/giữ lại");
});
