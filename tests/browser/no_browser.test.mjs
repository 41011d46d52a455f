// A machine where nothing opens an address or a folder (no browser, no file
// manager: the launcher exits with a failure): the sign-in shows the consent
// address to copy and open elsewhere, and "Mở vị trí tệp" says it could not.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page, context, shell;

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-no-browser-"), { noApplications: true }).start() };
  browser = await launchBrowser();
  ({ page, context, shell } = await openPage(browser, site, bridgeRef));
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(site.url).origin });
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

test("with no browser the sign-in shows the address, copies it, and signs in once it is opened elsewhere", async () => {
  await page.locator(".signin-banner .btn-google").click();
  const dialog = page.locator("#oauth-setup-dialog");
  await dialog.waitFor({ state: "visible" });
  await page.fill("#oauth-client-id", CLIENT_ID);
  await page.fill("#oauth-client-secret", CLIENT_SECRET);
  await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "0" });
  await dialog.locator(".btn-google").click();

  const card = dialog.locator(".sign-in-address");
  await card.getByRole("heading", { name: "Đang chờ đăng nhập Google" }).waitFor({ timeout: 30000 });
  assert.match(await card.innerText(), /Không mở được trình duyệt trên máy này/);
  // "Đang mở trình duyệt..." is gone: nothing is opening.
  assert.equal(await dialog.getByText("Đang mở trình duyệt...", { exact: false }).count(), 0);
  const address = await card.getByRole("textbox", { name: "Địa chỉ đăng nhập Google" }).inputValue();
  assert.ok(address.startsWith(`${server.base}/authorize?client_id=`), address);
  assert.match(address, /code_challenge=[^&]+&code_challenge_method=S256&state=/);
  await screenshot(page, "sign-in-address-light");

  await card.getByRole("button", { name: "Sao chép địa chỉ" }).click();
  await card.getByText("Đã sao chép.").waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);

  // The person opens the copied address in a browser elsewhere; the window
  // goes on by itself.
  const consent = await fetch(address);
  assert.equal(consent.status, 200);
  await dialog.waitFor({ state: "hidden", timeout: 30000 });
  await page.locator(".account-card").getByText("An Nguyễn").waitFor();
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});

test("a browser on another machine: the address it ended on, pasted here, finishes the sign-in", async () => {
  // Signed out again, with the client kept: the banner's button signs in at once.
  const out = await bridgeRef.current.call("sign_out");
  assert.ok("ok" in out, JSON.stringify(out));
  await page.reload();
  await server.queueAccount({ email: "binh@example.com", name: "Bình Trần", limit: "16106127360", usage: "0" });
  await page.locator(".signin-banner .btn-google").click();
  const card = page.locator(".signin-banner .sign-in-address");
  await card.getByRole("heading", { name: "Đang chờ đăng nhập Google" }).waitFor({ timeout: 30000 });
  const address = await card.getByRole("textbox", { name: "Địa chỉ đăng nhập Google" }).inputValue();
  // The other machine's browser: Google sends it to 127.0.0.1 there, where
  // nothing listens, and it stays on that address.
  const consent = await fetch(address, { redirect: "manual" });
  assert.equal(consent.status, 302);
  const endedOn = consent.headers.get("location");
  assert.match(endedOn, /^http:\/\/127\.0\.0\.1:\d+\/callback\?.*code=/);

  const field = card.getByRole("textbox", { name: /dán địa chỉ đó vào đây/ });
  const finish = card.getByRole("button", { name: "Hoàn tất đăng nhập" });
  // Something else pasted: said under the field, and the sign-in still waits.
  await field.fill("https://drive.google.com/drive/my-drive");
  await finish.click();
  await card.getByRole("alert").locator(".error-summary", { hasText: "Địa chỉ đã dán không có mã đăng nhập của Google" }).waitFor();
  await screenshot(page, "sign-in-paste-light");

  await field.fill(`  ${endedOn}  `);
  await finish.click();
  await page.locator(".signin-banner").waitFor({ state: "hidden", timeout: 30000 });
  await page.locator(".account-card").getByText("Bình Trần").waitFor();
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});

test("'Mở vị trí tệp' with no file manager says so and what to install", async () => {
  const file = path.join(tempDir("tessavon-reveal-"), "biên bản.txt");
  fs.writeFileSync(file, "nội dung");
  const queued = await bridgeRef.current.call("enqueue_uploads", { paths: [file], driveParentId: "root" });
  assert.ok(queued.ok, JSON.stringify(queued));
  const row = page.locator(".transfer-row", { has: page.locator('.transfer-name[title="biên bản.txt"]') });
  await row.locator(".status-chip", { hasText: "Hoàn tất" }).waitFor({ timeout: 30000 });
  await row.getByRole("button", { name: "Mở vị trí tệp" }).click();
  const alert = page.locator("[role=alert]", { hasText: "Không mở được vị trí tệp" });
  await alert.waitFor();
  assert.match(await alert.innerText(), /^Không mở được vị trí tệp: /);
  // The real cause and what to do, not the disk's or the folder's permissions.
  assert.match(await alert.innerText(), /không có ứng dụng nào mở được thư mục.*cài một trình quản lý tệp/);
  assert.doesNotMatch(await alert.innerText(), /quyền của thư mục/);
  await screenshot(page, "reveal-failed-light");
});
