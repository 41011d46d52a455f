// First start signed out, sign-in through the OAuth dialog, a second
// account, switching, the quota bar and signing out of one of two.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page, shell;

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-accounts-")).start() };
  browser = await launchBrowser();
  ({ page, shell } = await openPage(browser, site, bridgeRef));
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

test("a first start is signed out and asks for an OAuth client", async () => {
  const banner = page.locator(".signin-banner");
  await banner.waitFor();
  assert.equal(await banner.locator("h2").innerText(), "Đăng nhập tài khoản Google để bắt đầu tăng tốc tải lên và tải về");
  await page.getByText("Bản dựng này chưa có OAuth Client ID.", { exact: false }).waitFor();
  const card = page.locator(".account-card");
  assert.match(await card.innerText(), /Chưa đăng nhập Drive/);
  assert.match(await card.innerText(), /Cần thiết lập OAuth 1 lần/);
  // The card's texts are whole at the sidebar's width, not cut with an ellipsis.
  for (const el of await card.locator(".account-name, .account-email").all()) {
    const [scroll, client] = await el.evaluate((e) => [e.scrollWidth, e.clientWidth]);
    assert.ok(scroll <= client, `${await el.innerText()}: ${scroll} > ${client}`);
  }
  await screenshot(page, "first-start-light");
});

test("files dropped while signed out only say so and queue nothing", async () => {
  const file = path.join(tempDir("tessavon-drop-"), "bản nháp.txt");
  fs.writeFileSync(file, "xin chào");
  await shell.emit("window:drag-enter", { paths: [file], position: { x: 40, y: 40 } });
  const overlay = page.locator(".global-drop-overlay");
  // It says what the drop will do: nothing, until someone signs in.
  await overlay.getByText("Chưa đăng nhập Google Drive: thả vào đây sẽ không tải lên gì. Hãy đăng nhập trước.").waitFor();
  assert.equal(await overlay.getByText("Bạn sẽ được mời đăng nhập").count(), 0);
  await screenshot(page, "drop-overlay-light");
  await shell.emit("window:drag-drop", { paths: [file], position: { x: 40, y: 40 } });
  await overlay.waitFor({ state: "detached" });
  await page.getByText("Chưa đăng nhập Google Drive: các tệp vừa thả chưa được tải lên.", { exact: false }).waitFor();
  // No sign-in started: without a client it would have opened the OAuth dialog.
  assert.equal(await page.locator("#oauth-setup-dialog").isVisible(), false);
  assert.deepEqual((await bridgeRef.current.call("list_transfers")).ok.tasks, []);
});

test("signing in without a client opens the OAuth dialog with the steps; a typed client signs in with one press", async () => {
  await page.locator(".signin-banner .btn-google").click();
  const dialog = page.locator("#oauth-setup-dialog");
  await dialog.waitFor({ state: "visible" });
  assert.equal(await dialog.evaluate((d) => d.open), true);
  // The steps come first, right under the title; packaging notes live in docs/.
  assert.equal(await dialog.locator(".dialog-header + *").evaluate((e) => e.tagName), "OL");
  const steps = await dialog.locator(".step-list li").allInnerTexts();
  assert.equal(steps.length, 5);
  assert.match(steps[2], /Testing/);
  assert.match(steps[2], /7 ngày/);
  const text = await dialog.innerText();
  assert.doesNotMatch(text, /\.env\.local|TESSAVON_GOOGLE_CLIENT/);
  assert.doesNotMatch(text, /GitHub/);
  // No client yet: the dialog's sign-in button waits for one.
  const signIn = dialog.locator(".btn-google");
  assert.equal(await signIn.isDisabled(), true);
  assert.equal(await dialog.getByRole("button", { name: "Lưu cấu hình riêng" }).isDisabled(), true);
  await screenshot(page, "oauth-dialog-light");

  await page.fill("#oauth-client-id", `  ${CLIENT_ID} `);
  assert.equal(await signIn.isDisabled(), true, "an ID without its secret is no client");
  await page.fill("#oauth-client-secret", CLIENT_SECRET);
  assert.equal(await signIn.isEnabled(), true);

  // One press saves the typed client and signs in with it.
  await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "5368709120" });
  await signIn.click();
  await dialog.waitFor({ state: "hidden", timeout: 30000 });
  const card = page.locator(".account-card");
  await card.getByText("An Nguyễn").waitFor();
  assert.match(await card.innerText(), /an@example\.com/);
  assert.equal(await page.locator(".signin-banner").count(), 0);
  const auth = (await bridgeRef.current.call("get_auth_status")).ok;
  assert.equal(auth.configured, true);
  assert.match(auth.clientIdPreview, /^browser-te\.\.\./);
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});

test("the quota bar shows used and limit", async () => {
  const quota = page.locator(".account-card .quota");
  assert.equal(await quota.locator(".quota-text").innerText(), "5.0 GB / 15.0 GB (33%)");
  const value = await quota.locator("progress").evaluate((p) => p.value);
  assert.ok(Math.abs(value - 100 / 3) < 0.01, String(value));
  await screenshot(page, "signed-in-light");
});

test("a signed-in start never says signed out while the status is read", async () => {
  // Recorded from the page's first node on: the first render comes before
  // the program's answer, and nothing in it may ask a signed-in person to
  // sign in (the card, the top bar's button, the Drive screen's prompt).
  await page.addInitScript(() => {
    const seen = new Set();
    window.__signedOutSeen = seen;
    const look = () => {
      if (document.querySelector(".account-card .account-name")?.textContent === "Chưa đăng nhập Drive") seen.add("card");
      if (document.querySelector(".topbar .btn-google")) seen.add("top bar button");
      if (document.querySelector(".drive-signed-out")) seen.add("Drive prompt");
      if (document.querySelector(".signin-banner")) seen.add("banner");
    };
    new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
  });
  await page.reload();
  const card = page.locator(".account-card");
  await card.getByText("An Nguyễn").waitFor();
  assert.deepEqual(await page.evaluate(() => [...window.__signedOutSeen]), []);
  assert.equal(await card.getAttribute("aria-busy"), "false");
});

test("files dropped on the window are queued for Drive của tôi; the user stays and the toast leads to the queue", async () => {
  const file = path.join(tempDir("tessavon-drop-"), "ảnh kỷ niệm.txt");
  fs.writeFileSync(file, "xin chào Drive");
  await page.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  await shell.emit("window:drag-enter", { paths: [file], position: { x: 40, y: 40 } });
  await page.locator(".global-drop-overlay").getByText("Tự động đẩy vào hàng đợi truyền tải đa luồng").waitFor();
  await shell.emit("window:drag-drop", { paths: [file], position: { x: 40, y: 40 } });
  const dropped = page.locator(".toast-item.is-success", { hasText: 'Đã thêm 1 mục vào hàng đợi tải lên "Drive của tôi"' });
  await dropped.waitFor();
  assert.equal(await page.locator(".nav-item[aria-current=page] .nav-label").innerText(), "Cài đặt hệ thống");
  await dropped.getByRole("button", { name: "Xem hàng đợi" }).click();
  assert.equal(await page.locator(".nav-item[aria-current=page] .nav-label").innerText(), "Trang chủ");
  const tasks = (await bridgeRef.current.call("list_transfers")).ok.tasks;
  assert.equal(tasks.length, 1);
  assert.equal(tasks[0].fileName, "ảnh kỷ niệm.txt");
  assert.equal(tasks[0].driveParentId, "root");
});

test("a second account is added, listed and switched to", async () => {
  await server.queueAccount({ email: "binh@example.com", name: "Bình Trần", limit: "107374182400", usage: "0" });
  await page.locator(".account-trigger").click();
  const list = page.getByRole("region", { name: "Danh sách tài khoản Google" });
  await list.waitFor();
  await list.getByRole("button", { name: "Thêm tài khoản Google" }).click();
  const card = page.locator(".account-card");
  await card.getByText("Bình Trần").waitFor({ timeout: 30000 });
  assert.equal(await page.locator(".quota-text").innerText(), "0 B / 100 GB (0%)");

  await page.locator(".account-trigger").click();
  const items = list.locator(".account-item");
  assert.equal(await items.count(), 2);
  const current = list.locator(".account-item.is-current");
  assert.equal(await current.innerText(), "binh@example.com");
  assert.equal(await current.locator(".account-switch").isDisabled(), true);
  assert.equal(await current.getByRole("button", { name: /^Gỡ tài khoản/ }).count(), 0);
  await list.getByRole("button", { name: "Gỡ tài khoản an@example.com" }).waitFor();
  await screenshot(page, "account-switcher-light");

  await list.getByRole("button", { name: "an@example.com", exact: true }).click();
  await page.locator(".toast-item.is-success", { hasText: "Đã chuyển sang an@example.com" }).waitFor();
  await card.getByText("An Nguyễn").waitFor();
});

test("signing out of one of two accounts stays signed in with the other", async () => {
  await page.getByRole("button", { name: "Đăng xuất", exact: true }).click();
  await page.locator(".toast-item.is-info", { hasText: "Đã chuyển sang binh@example.com" }).waitFor();
  await page.locator(".account-card").getByText("Bình Trần").waitFor();
  const status = await bridgeRef.current.call("get_auth_status");
  assert.equal(status.ok.authenticated, true);
  assert.deepEqual(status.ok.accounts.map((a) => a.email), ["binh@example.com"]);
});

test("removing the last account signs out", async () => {
  await page.getByRole("button", { name: "Đăng xuất", exact: true }).click();
  await page.locator(".account-card").getByText("Chưa đăng nhập Drive").waitFor();
  assert.match(await page.locator(".account-card").innerText(), /Chưa kết nối Google/);
});
