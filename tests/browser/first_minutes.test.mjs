// A newcomer's first minutes: a sign-in that waits can be cancelled (from
// the dialog and from the banner) and a new one starts cleanly; a wrong
// client file gets a clear text; a dead grant shows as needing a new sign-in
// and signing that e-mail in again replaces it; the collapse tooltip names
// this platform's keys; the local breadcrumb shows the current folder on the
// first opening of "Tải lên"; the update section names the configured
// origin and, without a key, announces nothing; the speed field can be
// cleared; the page keeps no rules for classes it never uses; the open
// screen is built alone at start and the others once its frame is up.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, nextFrame, openPage, screenshot, serveDist, startServer, tempDir, waitValue } from "./harness.mjs";

let server, site, browser, bridgeRef, page, shell, home;
// Commands the page sends wait for these promises, where a test sets one.
const pageOptions = { hold: {} };

before(async () => {
  // A deep home folder: its breadcrumb is wider than the local pane.
  home = path.join(tempDir("tessavon-first-"), "Tài liệu của tôi", "Dự án năm nay", "Hồ sơ khách hàng", "Khách hàng lớn", "Hợp đồng đã ký", "Bản lưu");
  fs.mkdirSync(home, { recursive: true });
  process.env.HOME = home;
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-first-data-")).start() };
  browser = await launchBrowser();
  ({ page, shell } = await openPage(browser, site, bridgeRef, pageOptions));
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

const banner = () => page.locator(".signin-banner");
const dialog = () => page.locator("#oauth-setup-dialog");

test("a wrong client file gets a clear text in the dialog", async () => {
  await banner().locator(".btn-google").click();
  await dialog().waitFor({ state: "visible" });
  const wrong = path.join(tempDir("tessavon-wrong-"), "sai.json");
  fs.writeFileSync(wrong, JSON.stringify({ hello: "world" }));
  await dialog().locator("input[type=file]").setInputFiles(wrong);
  const error = dialog().locator(".error-banner");
  await error.waitFor();
  const text = await error.innerText();
  assert.match(text, /Không dùng được tệp "sai\.json"/);
  assert.match(text, /client_secret_\*\.json/);
  await screenshot(page, "oauth-wrong-file");
});

test("closing the dialog ends the sign-in that waits for the browser; saving keeps the dialog's size", async () => {
  // Opened afresh, without the wrong file's message of the test before.
  await dialog().getByRole("button", { name: "Đóng hộp thoại" }).click();
  await dialog().waitFor({ state: "hidden" });
  await banner().locator(".btn-google").click();
  await dialog().waitFor({ state: "visible" });
  assert.equal(await dialog().locator(".oauth-status").innerText(), "");
  const boxes = async () => ({
    dialog: (await dialog().boundingBox()).height,
    buttons: (await dialog().locator(".btn-google").boundingBox()).y,
  });
  await page.fill("#oauth-client-id", CLIENT_ID);
  await page.fill("#oauth-client-secret", CLIENT_SECRET);
  const before = await boxes();
  await dialog().getByRole("button", { name: "Lưu cấu hình riêng" }).click();
  await dialog().getByText("Đã lưu Client ID & Secret.", { exact: false }).waitFor();
  assert.deepEqual(await boxes(), before, "saving moved the dialog's buttons");
  // No account waits at the consent page: the sign-in waits for the browser.
  await dialog().locator(".btn-google").click();
  const cancel = dialog().getByRole("button", { name: "Huỷ đăng nhập" });
  await cancel.waitFor();
  // From the start of the wait, the address to open elsewhere should this browser show nothing.
  const card = dialog().locator(".sign-in-address");
  await card.getByRole("heading", { name: "Đang chờ đăng nhập Google" }).waitFor();
  assert.match(await card.innerText(), /Trình duyệt đã được mở/);
  await card.getByRole("button", { name: "Sao chép địa chỉ" }).waitFor();
  // The card comes under the buttons and the dialog grows for it: its buttons stay in sight.
  const waiting = await boxes();
  const [top, bottom] = await dialog().evaluate((d) => [d.getBoundingClientRect().top, Math.min(d.getBoundingClientRect().bottom, innerHeight)]);
  assert.ok(waiting.buttons > top && waiting.buttons < bottom, `waiting for the browser put the buttons out of sight: ${JSON.stringify({ waiting, top, bottom })}`);
  await screenshot(page, "oauth-dialog-waiting");
  await dialog().getByRole("button", { name: "Đóng hộp thoại" }).click();
  await dialog().waitFor({ state: "hidden" });
  // The next sign-in is not refused as a second one: the first has ended.
  await banner().locator(".btn-google").click();
  await banner().getByRole("button", { name: "Huỷ đăng nhập" }).waitFor();
  assert.equal(await page.locator(".error-banner").count(), 0);
});

test("the banner's cancel ends the waiting sign-in; the next one signs in", async () => {
  await screenshot(page, "signin-waiting");
  await banner().getByRole("button", { name: "Huỷ đăng nhập" }).click();
  await banner().getByRole("button", { name: "Huỷ đăng nhập" }).waitFor({ state: "detached" });
  await banner().locator(".btn-google", { hasText: "Đăng nhập với Google" }).waitFor();
  // A cancel is what the person asked for: no error to read.
  assert.equal(await page.locator(".error-banner").count(), 0);
  await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "1073741824" });
  await banner().locator(".btn-google").click();
  await page.locator(".account-card").getByText("An Nguyễn").waitFor({ timeout: 30000 });
  await banner().waitFor({ state: "detached" });
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});

test("a dead grant shows as needing a new sign-in; signing that e-mail in again replaces it", async () => {
  // The user revoked the grant: Drive refuses the token and the token
  // endpoint refuses the refresh token.
  await server.fail("GET", "/drive/v3/about", 401, 1);
  await server.fail("POST", "/token", 400, 1, { body: JSON.stringify({ error: "invalid_grant", error_description: "Token has been expired or revoked." }) });
  // Until the status answers, the page does not know who is signed in and asks no one to sign in.
  let answer;
  pageOptions.hold.get_auth_status = new Promise((r) => (answer = r));
  await page.reload();
  await page.waitForFunction(() => document.querySelector(".account-card"));
  for (const end = Date.now() + 30000; !shell.inFlightNames.includes("get_auth_status"); ) {
    assert.ok(Date.now() < end, "the page did not ask for the status");
    await new Promise((r) => setTimeout(r, 20));
  }
  await nextFrame(page);
  assert.equal(await banner().count(), 0);
  answer();
  delete pageOptions.hold.get_auth_status;
  // Its first banner is the one for this account.
  await banner().waitFor();
  assert.equal(await banner().locator("h2").innerText(), "Cần đăng nhập lại an@example.com");
  const card = page.locator(".account-card");
  await card.getByText("Phiên đăng nhập đã hết hiệu lực").waitFor();
  assert.match(await card.innerText(), /an@example\.com/);
  assert.equal(await card.locator(".quota").count(), 0);
  await screenshot(page, "dead-grant");

  await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "2147483648" });
  await banner().getByRole("button", { name: "Đăng nhập lại" }).click();
  await banner().waitFor({ state: "detached", timeout: 30000 });
  await card.locator(".quota").waitFor();
  assert.equal(await card.getByText("Phiên đăng nhập đã hết hiệu lực").count(), 0);
  const status = (await bridgeRef.current.call("get_auth_status")).ok;
  assert.equal(status.needsSignIn, false);
  assert.deepEqual(status.accounts.map((a) => a.email), ["an@example.com"]);
  await screenshot(page, "dead-grant-renewed");
});

test("the collapse button names Ctrl+Alt+S on Linux", async () => {
  const button = page.locator(".topbar-collapse");
  assert.equal(await button.getAttribute("title"), "Thu gọn thanh bên (Ctrl+Alt+S)");
  await page.keyboard.press("Control+Alt+s");
  await page.waitForFunction(() => document.querySelector(".topbar-collapse")?.getAttribute("aria-pressed") === "true");
  assert.equal(await button.getAttribute("title"), "Hiện thanh bên (Ctrl+Alt+S)");
  await page.keyboard.press("Control+Alt+s");
});

test("the local breadcrumb shows the current folder on the first opening of Tải lên", async () => {
  await page.locator(".nav-item .nav-label", { hasText: /^Tải lên$/ }).click();
  const strip = page.locator(".local-breadcrumb");
  await strip.locator(".local-crumb-btn[aria-current=location]", { hasText: "Bản lưu" }).waitFor();
  await page.waitForFunction(() => {
    const s = document.querySelector(".local-breadcrumb");
    return s && s.scrollWidth > s.clientWidth && s.scrollLeft + s.clientWidth >= s.scrollWidth - 1;
  });
  const current = strip.locator(".local-crumb-btn[aria-current=location]");
  const [crumb, box] = await Promise.all([current.boundingBox(), strip.boundingBox()]);
  assert.ok(crumb.x + crumb.width <= box.x + box.width + 1, "the current folder is in view");
  await screenshot(page, "local-breadcrumb");
});

test("the speed field can be cleared and retyped", async () => {
  await page.locator(".nav-item .nav-label", { hasText: "Cài đặt hệ thống" }).click();
  const field = page.getByLabel("Giới hạn tốc độ (MB/s)");
  await field.fill("5");
  await field.fill("");
  assert.equal(await field.inputValue(), "");
  await field.pressSequentially("2");
  assert.equal(await field.inputValue(), "2");
  await screenshot(page, "settings-speed-field");
});

test("the update section names the configured origin", async () => {
  await page.getByRole("tab", { name: "Hệ thống & Cập nhật" }).click();
  const status = page.locator(".update-status");
  await status.getByText("Tự động kiểm tra cập nhật từ https://updates.example.test.").waitFor();
  assert.doesNotMatch(await page.locator("body").innerText(), /updates\.tessavon\.app/);
  await screenshot(page, "settings-update-origin");
});

test("without an update key nothing is checked or announced, at start or by hand", async () => {
  shell.source = { origin: "https://updates.example.test", canInstall: false };
  shell.check = async () => ({ rid: 1, version: "9.9.9", currentVersion: "0.2.1", body: "mới" });
  await page.reload();
  // Counted from the new page only: the page being replaced may still have
  // been making its own silent check (with the old source) as it unloaded.
  shell.checks = 0;
  await page.locator(".nav-item .nav-label", { hasText: "Cài đặt hệ thống" }).click();
  await page.getByRole("tab", { name: "Hệ thống & Cập nhật" }).click();
  const status = page.locator(".update-status");
  await status.getByText("Bản dựng này không có khoá xác minh bản cập nhật", { exact: false }).waitFor();
  await page.getByRole("button", { name: "Kiểm tra cập nhật" }).click();
  await status.getByText("Bản dựng này không có khoá xác minh bản cập nhật", { exact: false }).waitFor();
  // The silent check is due 2.5 s after start: let it pass, then look.
  await page.waitForFunction((since) => performance.now() - since > 3000, await page.evaluate(() => performance.now()), { timeout: 10000 });
  assert.equal(shell.checks, 0);
  assert.equal(await page.locator(".update-dialog[open], .update-banner").count(), 0);
  await screenshot(page, "settings-update-no-key");
});

test("the page's styles hold no rules for classes no element has", async () => {
  const dead = await page.evaluate(() => {
    const found = [];
    const walk = (rules) => {
      for (const r of rules) {
        if (r.cssRules) walk(r.cssRules);
        if (r.selectorText && /\.drive-split(?![-\w])|\.drive-navbar|\.drive-split-resizer/.test(r.selectorText)) found.push(r.selectorText);
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules);
    return found;
  });
  assert.deepEqual(dead, []);
});

test("the outline tells the window it is on the screen, once a load and without the bundle", async () => {
  // The cover must not wait for the interface: index.html's outline, the
  // cover drawn again, says it is shown, even when the bundle never runs.
  const waitShown = (count) => waitValue(() => shell.pageShown, count, 300);
  const before = shell.pageShown;
  const bundle = /\/assets\/index-[^/]*\.js$/;
  await page.route(bundle, (route) => route.abort());
  await page.reload();
  await waitShown(before + 1);
  assert.equal(await page.locator(".app-shell").count(), 0);
  await page.unroute(bundle);
  await page.reload();
  await page.waitForFunction(() => {
    const hosts = [...document.querySelectorAll(".tab-host")];
    return hosts.length === 4 && hosts.every((h) => h.childElementCount > 0);
  });
  // Once, also after every screen has mounted.
  await waitShown(before + 2);
});

test("the first render builds the open screen alone; the others follow its first frame unasked", async () => {
  // Watches the page's first commit: the observer reads the screens' hosts
  // the moment the open one has content, before any frame is drawn.
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      const open = document.querySelector(".tab-host:not([hidden])");
      if (!open || open.childElementCount === 0) return;
      observer.disconnect();
      const built = [...document.querySelectorAll(".tab-host")].filter((h) => h.childElementCount > 0);
      window.__firstCommit = { open: open.dataset.tab, built: built.map((h) => h.dataset.tab) };
    }).observe(document, { childList: true, subtree: true });
  });
  await page.reload();
  await page.waitForFunction(() => {
    const hosts = [...document.querySelectorAll(".tab-host")];
    return hosts.length === 4 && hosts.every((h) => h.childElementCount > 0);
  });
  const first = await page.evaluate(() => window.__firstCommit);
  assert.ok(first, "the open screen was never built");
  assert.deepEqual(first.built, [first.open]);
});
