// The page in a browser, served by a real `tessavon daemon --listen` in front
// of the browser test server: sign in with a token on the sign-in page, queue
// a Drive link and watch it, pause and resume it while the test server holds
// the download; a read-only token sees the changing controls disabled (and
// the listener refuses them anyway); the command line, a second client on the
// engine's socket, and the browser see each other's changes; uploads are
// picked on the server inside the upload roots; "Đăng xuất" ends the
// browser's session while the server's Google sign-out is asked twice; the
// page works under a reverse proxy's path; and the listener answers over
// HTTPS with a certificate made here.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, screenshot, startServer, tempDir, testServerArgs, waitValue } from "./harness.mjs";

const run = promisify(execFile);
const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const MACHINE = os.hostname();
const READ_ONLY_TEXT = "Mã truy cập này chỉ được xem.";
const SERVER_SIGN_OUT = "Đăng xuất Google trên máy chủ";
const FILE_SIZE = 2_000_000;
const HELD_AFTER = 400_000;

let server, browser, dataDir, root, downloads, daemon, control, readOnly;

/** The command line against the engine of `dir` (it reaches the daemon over the socket). */
async function cli(args, dir = dataDir) {
  const { stdout } = await run(env("TESSAVON_CLI"), [...args, "--data-dir", dir], { env: cliEnv(), timeout: 60000 });
  return stdout;
}
function cliEnv() {
  const e = { ...process.env };
  delete e.DISPLAY;
  delete e.WAYLAND_DISPLAY;
  return e;
}
async function makeToken(name, readOnlyScope, dir = dataDir) {
  const out = await cli(["token", "create", "--name", name, ...(readOnlyScope ? ["--read-only"] : [])], dir);
  return out.trimEnd().split("\n").at(-1);
}
async function cliTask(id) {
  const { tasks } = JSON.parse(await cli(["list", "--json"]));
  return tasks.find((t) => t.id === id);
}

/** A daemon with the listener on; resolves once it says where it listens. */
async function startDaemon(dir, extra, listen = "127.0.0.1:0") {
  const child = spawn(
    env("TESSAVON_DAEMON"),
    [
      "--data-dir", dir,
      ...testServerArgs(server.base),
      "--listen", listen,
      ...extra,
    ],
    { stdio: ["ignore", "ignore", "pipe"], env: cliEnv() },
  );
  let log = "";
  const exited = new Promise((r) => child.once("exit", r));
  const base = await new Promise((resolve, reject) => {
    child.stderr.on("data", (d) => {
      log += d.toString();
      const m = /web: listening on (https?:\/\/127\.0\.0\.1:\d+)/.exec(log);
      if (m) resolve(m[1]);
    });
    child.once("exit", (code) => reject(new Error(`the daemon ended (${code}) before listening:\n${log}`)));
  });
  return {
    base,
    log: () => log,
    async stop() {
      child.kill("SIGTERM");
      assert.equal(await exited, 0, log);
    },
  };
}

/**
 * The page has arrived on the sign-in form after "Đăng xuất": waited for by
 * the form itself, since a call that met the ended session may start the
 * same navigation again and abort the first one on the way.
 */
async function reachesSignIn(page, base) {
  await page.getByLabel("Mã truy cập").waitFor({ timeout: 30000 });
  assert.equal(page.url(), `${base}/signin`);
}

/** A browser context signed in on the sign-in page with `token`. */
async function signedInPage(base, token, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1220, height: 790 }, ...contextOptions });
  const page = await context.newPage();
  await page.goto(`${base}/signin`);
  await page.getByText(`Máy chủ: ${new URL(base).host}`).waitFor();
  await page.getByLabel("Mã truy cập").fill(token);
  await page.getByRole("button", { name: "Đăng nhập" }).click();
  await page.waitForURL(`${base}/`);
  await page.getByText(`Đang điều khiển Tessavon trên máy ${MACHINE}`).waitFor({ timeout: 30000 });
  return { context, page };
}

async function openTransfers(page) {
  await page.locator(".nav-item .nav-label", { hasText: /^Trang chủ$/ }).click();
  await page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" }).waitFor();
}

const row = (page, name) => page.locator(".transfer-row", { has: page.locator(`.transfer-name[title="${name}"]`) });
const chip = (page, name, label) => row(page, name).locator(".status-chip").filter({ hasText: label });
// A running download: moving ("Đang truyền") or held at the server, where Drive sends nothing ("Chờ Drive").
const RUNNING = /^(Đang truyền|Chờ Drive)$/;

async function shots(page, name) {
  for (const width of [1220, 960]) {
    await page.setViewportSize({ width, height: 790 });
    await screenshot(page, `web-${name}-${width}`);
  }
  await page.setViewportSize({ width: 1220, height: 790 });
}

before(async () => {
  server = await startServer();
  dataDir = tempDir("tessavon-web-");
  root = tempDir("tessavon-web-share-");
  downloads = tempDir("tessavon-web-downloads-");
  fs.mkdirSync(path.join(root, "ảnh"));
  fs.writeFileSync(path.join(root, "ảnh", "bãi biển.txt"), "sóng và cát\n");
  fs.mkdirSync(path.join(downloads, "elsewhere"));

  // The owner signs in to Google once, on the server, before the service runs.
  const bridge = await new Bridge(server, dataDir).start();
  assert.ok("ok" in (await bridge.call("save_oauth_config", { clientId: CLIENT_ID, clientSecret: CLIENT_SECRET })));
  await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "1024" });
  const signedIn = await bridge.call("start_oauth_login");
  assert.equal(signedIn.ok?.authenticated, true, JSON.stringify(signedIn));
  const settings = (await bridge.call("get_settings")).ok;
  const saved = await bridge.call("update_settings", {
    settings: { ...settings, downloadDir: downloads, downloadStreams: 1, askDownloadFolder: false },
  });
  assert.ok("ok" in saved, JSON.stringify(saved));
  await bridge.stop();

  control = await makeToken("laptop", false);
  readOnly = await makeToken("wall", true);
  daemon = await startDaemon(dataDir, ["--upload-root", root]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await daemon?.stop();
  await server?.stop();
});

test("a wrong token is refused on the sign-in page; the right one opens the page, which names the machine", async () => {
  const context = await browser.newContext({ viewport: { width: 1220, height: 790 } });
  const page = await context.newPage();
  // The page itself sends a person without a session to the sign-in form.
  await page.goto(`${daemon.base}/`);
  await page.waitForURL(`${daemon.base}/signin`);
  await page.getByLabel("Mã truy cập").fill("tsv_not-a-token");
  await page.getByRole("button", { name: "Đăng nhập" }).click();
  await page.getByRole("alert").filter({ hasText: "Mã truy cập không đúng." }).waitFor();
  await shots(page, "signin-refused");
  await context.close();

  const { context: signed, page: home } = await signedInPage(daemon.base, control);
  const cookie = (await signed.cookies()).find((c) => c.name === "tessavon_session");
  assert.equal(cookie?.httpOnly, true);
  assert.equal(cookie?.sameSite, "Strict");
  await shots(home, "home");
  await signed.close();
});

// Each browser context keeps its own pool of connections and an event stream;
// the listener bounds connections per address, so a test closes the contexts
// it no longer needs.
let controlContext, controlPage, wallContext, wallPage, fileId;
const FILE = "báo cáo quý.bin";

test("a Drive link queued in the browser shows its progress while the test server holds it", async () => {
  ({ context: controlContext, page: controlPage } = await signedInPage(daemon.base, control));
  await openTransfers(controlPage);
  // Folder choosers of the window are not offered: links land in the server's download folder.
  assert.equal(await controlPage.getByRole("button", { name: "Chọn thư mục lưu riêng cho link này" }).count(), 0);
  fileId = (await server.seed({ items: [{ ref: "f", name: FILE, size: FILE_SIZE }] })).f;
  await server.fail("GET", `/drive/v3/files/${fileId}`, 200, 20, { query: "alt=media", stallAfter: HELD_AFTER });
  await controlPage
    .getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" })
    .fill(`https://drive.google.com/file/d/${fileId}/view`);
  await controlPage.getByRole("button", { name: "Tải xuống", exact: true }).click();
  await chip(controlPage, FILE, RUNNING).waitFor({ timeout: 30000 });
  // The bytes the server let through show as progress, from the event stream.
  await controlPage.waitForFunction(
    (name) => {
      const r = [...document.querySelectorAll(".transfer-row")].find((e) =>
        e.querySelector(`.transfer-name[title="${name}"]`),
      );
      const fill = r?.querySelector(".progress-fill");
      return fill && parseFloat(fill.style.width) > 0;
    },
    FILE,
    { timeout: 30000 },
  );
  assert.match(await row(controlPage, FILE).locator(".transfer-size").innerText(), /^[\d.]+ KB \/ 1\.9 MB \(\d+%\)$/);
  await shots(controlPage, "download-held");
});

/** Opens the sidebar's list of Google accounts (once the account is shown). */
async function openAccounts(page) {
  const list = page.getByRole("region", { name: "Danh sách tài khoản Google" });
  const trigger = page.locator("button.account-trigger");
  // A page that started while the listener was busy may not have shown the
  // account yet: it is loaded again rather than waited on for ever.
  for (let i = 0; i < 3 && !(await trigger.isVisible()); i++) {
    if (await trigger.waitFor({ timeout: 15000 }).then(() => true, () => false)) break;
    await page.reload();
  }
  await trigger.waitFor();
  for (let i = 0; i < 3 && !(await list.isVisible()); i++) {
    await trigger.click();
    await list.waitFor({ timeout: 5000 }).catch(() => {});
  }
  await list.waitFor();
}

/** One command over the page's own address, as the page's code would send it. */
function rpcFromPage(page, method, params = {}) {
  return page.evaluate(
    async ([m, p]) => {
      const res = await fetch("rpc", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tessavon-Request": "1" },
        body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: m, params: p }),
      });
      return { status: res.status, body: await res.json().catch(() => null) };
    },
    [method, params],
  );
}

test("a read-only token watches the same queue with every changing control disabled, and the listener refuses them anyway", async () => {
  ({ context: wallContext, page: wallPage } = await signedInPage(daemon.base, readOnly));
  await openTransfers(wallPage);
  await chip(wallPage, FILE, RUNNING).waitFor({ timeout: 30000 });
  const pause = row(wallPage, FILE).getByRole("button", { name: "Tạm dừng" });
  assert.equal(await pause.isDisabled(), true);
  assert.equal(await pause.getAttribute("title"), READ_ONLY_TEXT);
  const cancel = row(wallPage, FILE).getByRole("button", { name: "Hủy" });
  assert.equal(await cancel.isDisabled(), true);
  assert.equal(await cancel.getAttribute("title"), READ_ONLY_TEXT);
  const pauseAll = wallPage.getByRole("button", { name: "Tạm dừng tất cả" });
  assert.equal(await pauseAll.isDisabled(), true);
  assert.equal(await pauseAll.getAttribute("title"), READ_ONLY_TEXT);
  await wallPage.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" }).fill("https://drive.google.com/file/d/x/view");
  const download = wallPage.getByRole("button", { name: "Tải xuống", exact: true });
  assert.equal(await download.isDisabled(), true);
  assert.equal(await download.getAttribute("title"), READ_ONLY_TEXT);
  // The file is on the server: no folder of this laptop to reveal it in.
  assert.equal(await wallPage.getByRole("button", { name: "Mở vị trí tệp" }).count(), 0);
  // The quick speed limit and keep-awake change the settings.
  for (const control of [
    wallPage.getByRole("combobox", { name: "Giới hạn băng thông nhanh" }),
    wallPage.getByRole("button", { name: "Chống ngủ máy" }),
  ]) {
    assert.equal(await control.isDisabled(), true);
    assert.equal(await control.getAttribute("title"), READ_ONLY_TEXT);
  }
  await shots(wallPage, "read-only");

  // The Drive browser: what changes Drive is disabled, what only looks is not.
  await wallPage.locator(".nav-item .nav-label", { hasText: /^Google Drive$/ }).click();
  const newFolder = wallPage.getByRole("button", { name: "Tạo thư mục mới" });
  await newFolder.waitFor();
  assert.equal(await newFolder.isDisabled(), true);
  assert.equal(await newFolder.getAttribute("title"), READ_ONLY_TEXT);
  await shots(wallPage, "read-only-drive");
  await openTransfers(wallPage);

  // A call past the page is refused by the listener all the same.
  const [id] = await listIds();
  const refused = await rpcFromPage(wallPage, "pause_transfer", { taskId: id });
  assert.equal(refused.status, 403);
  assert.equal(refused.body.error.message, 'Mã truy cập "wall" chỉ được xem; pause_transfer cần quyền điều khiển.');

  // The accounts: listed, but nothing that changes them, and no server sign-out.
  await openAccounts(wallPage);
  const add = wallPage.getByRole("button", { name: "Thêm tài khoản Google" });
  assert.equal(await add.isDisabled(), true);
  assert.equal(await add.getAttribute("title"), READ_ONLY_TEXT);
  assert.equal(await wallPage.getByRole("button", { name: SERVER_SIGN_OUT }).count(), 0);
  await wallPage.getByRole("button", { name: "Đăng xuất", exact: true }).waitFor();
  await shots(wallPage, "read-only-accounts");
  await wallPage.locator("button.account-trigger").click();

  // The settings show, but cannot be saved; updates are the server's own business.
  await wallPage.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  const save = wallPage.getByRole("button", { name: "Lưu cấu hình" });
  await save.waitFor();
  assert.equal(await save.isDisabled(), true);
  assert.equal(await save.getAttribute("title"), READ_ONLY_TEXT);
  // And every field the save would send.
  const fields = wallPage.locator(".settings-fields :is(input, select, textarea)");
  assert.ok((await fields.count()) > 0);
  assert.deepEqual([...new Set(await fields.evaluateAll((all) => all.map((f) => f.matches(":disabled"))))], [true]);
  await wallPage.getByRole("tab", { name: "Hệ thống & Cập nhật" }).click();
  await wallPage.getByText("Kết nối Google OAuth").waitFor();
  assert.equal(await wallPage.getByRole("button", { name: "Kiểm tra cập nhật" }).count(), 0);
  await openTransfers(wallPage);

  assert.equal((await cliTask(id)).status, "running");
  await chip(controlPage, FILE, RUNNING).waitFor();
  // A control token's page has the same controls enabled.
  assert.equal(await row(controlPage, FILE).getByRole("button", { name: "Tạm dừng" }).isDisabled(), false);
});

async function listIds() {
  const { tasks } = JSON.parse(await cli(["list", "--json"]));
  return tasks.filter((t) => t.fileName === FILE).map((t) => t.id);
}

test("the browser and the command line steer one queue: each sees what the other did", async () => {
  const [id] = await listIds();
  assert.ok(id);
  // The browser pauses; the command line sees it.
  await row(controlPage, FILE).getByRole("button", { name: "Tạm dừng" }).click();
  await chip(controlPage, FILE, "Tạm dừng").waitFor();
  assert.equal((await cliTask(id)).status, "paused");
  await chip(wallPage, FILE, "Tạm dừng").waitFor();

  // The command line resumes (the server still holds it); both pages follow.
  await cli(["resume", id]);
  await chip(controlPage, FILE, RUNNING).waitFor({ timeout: 30000 });
  await chip(wallPage, FILE, RUNNING).waitFor({ timeout: 30000 });

  // The browser pauses again, the server lets go, the browser resumes: done.
  await row(controlPage, FILE).getByRole("button", { name: "Tạm dừng" }).click();
  await chip(controlPage, FILE, "Tạm dừng").waitFor();
  await server.clearFaults();
  await row(controlPage, FILE).getByRole("button", { name: "Tiếp tục" }).click();
  await chip(controlPage, FILE, "Hoàn tất").waitFor({ timeout: 60000 });
  await chip(wallPage, FILE, "Hoàn tất").waitFor({ timeout: 30000 });
  assert.equal((await cliTask(id)).status, "completed");
  // Into the server's download folder.
  assert.equal(fs.statSync(path.join(downloads, FILE)).size, FILE_SIZE);
  await shots(controlPage, "download-done");
  await wallContext.close();
});

test("uploads are picked on the server, inside the upload roots only", async () => {
  const page = controlPage;
  await page.locator(".nav-item .nav-label", { hasText: /^Tải lên$/ }).click();
  const host = page.locator('.tab-host[data-tab="drive"]');
  // The local pane walks the same roots: the server's own / and home are not offered.
  const places = host.locator(`[aria-label="Lối tắt thư mục máy tính"] button`);
  await places.first().waitFor();
  assert.deepEqual(await places.allInnerTexts(), [path.basename(fs.realpathSync(root))]);
  await host.getByText("ảnh", { exact: true }).first().waitFor();
  await host.getByRole("button", { name: /^Tải tệp lên/ }).first().click();
  const picker = page.locator("dialog.server-picker");
  await picker.getByRole("heading").waitFor();
  // The path reads "..." until the server's listing answers.
  await picker.locator(".server-picker-path", { hasNotText: "..." }).waitFor();
  assert.equal(await picker.locator(".server-picker-path").innerText(), fs.realpathSync(root));
  assert.equal(await picker.getByRole("button", { name: "Lên thư mục trên" }).isDisabled(), true);
  await picker.getByRole("button", { name: "ảnh" }).click();
  await picker.getByRole("checkbox", { name: "Chọn bãi biển.txt" }).check();
  await shots(page, "server-picker");
  await picker.getByRole("button", { name: "Chọn", exact: true }).click();
  await picker.waitFor({ state: "detached" });
  await openTransfers(page);
  await chip(page, "bãi biển.txt", "Hoàn tất").waitFor({ timeout: 60000 });
  const drive = await server.driveState();
  assert.ok(drive.items.some((i) => i.name === "bãi biển.txt" && !i.trashed));

  // A folder outside the roots is refused by the listener, with the picker's own text.
  const outside = await page.evaluate(async (dir) => {
    const res = await fetch("/rpc", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tessavon-Request": "1" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "list_server_folder", params: { path: dir } }),
    });
    return { status: res.status, body: await res.json() };
  }, downloads);
  assert.equal(outside.status, 403);
  assert.equal(outside.body.error.message, `Thư mục ${downloads} nằm ngoài các thư mục máy chủ cho trình duyệt chọn.`);
  await controlContext.close();
});

/** The consent a person gives in some browser: Google's redirect to the waiting sign-in's listener. */
async function consent(address) {
  const answer = await fetch(address, { redirect: "manual" });
  assert.equal(answer.status, 302, await answer.text());
  return answer.headers.get("location");
}

const signInDialog = (page) => page.locator("dialog.sign-in-dialog");

/** "Thêm tài khoản Google" in the account card: resolves once its dialog shows the address. */
async function addAccountFromCard(page) {
  await openAccounts(page);
  await page.getByRole("button", { name: "Thêm tài khoản Google" }).click();
  await signInDialog(page).getByRole("heading", { name: "Đang chờ đăng nhập Google" }).waitFor({ timeout: 30000 });
}

// While the server is still signed in to Google: the press during the outage
// must reach the engine, not ask for a sign-in.
test("a daemon stopped and started under an open page: the page says the engine is away, a press meanwhile says why, and both go once it is back", async () => {
  const { context, page } = await signedInPage(daemon.base, control);
  try {
    await openTransfers(page);
    const listen = new URL(daemon.base).host;
    await daemon.stop();
    await page.getByText("Mất kết nối với Tessavon chạy nền").waitFor({ timeout: 30000 });
    const link = page.getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" });
    const fileIdBack = (await server.seed({ items: [{ ref: "b", name: "sau-khi-trở-lại.txt", size: 64 }] })).b;
    await link.fill(`https://drive.google.com/file/d/${fileIdBack}/view`);
    await page.getByRole("button", { name: "Tải xuống", exact: true }).click();
    const awayError = page.locator(".link-error");
    await awayError.waitFor();
    // The same address again: the page's session outlives the restart.
    daemon = await startDaemon(dataDir, ["--upload-root", root], listen);
    await page.getByText("Đã kết nối lại với Tessavon chạy nền.").waitFor({ timeout: 30000 });
    await awayError.waitFor({ state: "detached" });
    assert.equal(await page.getByText("Mất kết nối với Tessavon chạy nền").count(), 0);
    // The page works again without a reload: the same press queues the file.
    await link.fill(`https://drive.google.com/file/d/${fileIdBack}/view`);
    await page.getByRole("button", { name: "Tải xuống", exact: true }).click();
    await row(page, "sau-khi-trở-lại.txt").waitFor({ timeout: 30000 });
  } finally {
    await context.close();
  }
});

test("a second Google account from the page: the dialog shows the address, takes the pasted answer and cancels; the terminal cancels it and signs in after it", async () => {
  const { context, page } = await signedInPage(daemon.base, control);
  const dialog = signInDialog(page);

  // The page's own cancel, from the dialog the account card opened.
  await addAccountFromCard(page);
  const address = dialog.getByRole("textbox", { name: "Địa chỉ đăng nhập Google" });
  assert.match(await address.inputValue(), /\/authorize\?/);
  await dialog.getByRole("button", { name: "Sao chép địa chỉ" }).waitFor();
  await dialog.getByRole("button", { name: "Hoàn tất đăng nhập" }).waitFor();
  await shots(page, "add-account-waiting");
  await dialog.getByRole("button", { name: "Huỷ đăng nhập" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.equal(await page.locator(".error-banner").count(), 0, "a cancel is no error");

  // The server's own sign-in right after it: not refused as a second one.
  await server.queueAccount({ email: "chi@example.com", name: "Chi Lê", limit: "16106127360", usage: "0" });
  const terminal = spawn(env("TESSAVON_CLI"), ["accounts", "sign-in", "--no-browser", "--data-dir", dataDir], { env: cliEnv() });
  let out = "";
  let err = "";
  terminal.stderr.on("data", (d) => (err += d));
  const ended = new Promise((r) => terminal.once("exit", r));
  const printed = await new Promise((resolve, reject) => {
    terminal.stdout.on("data", (d) => {
      out += d;
      const line = out.split("\n").find((l) => l.startsWith("http"));
      if (line) resolve(line);
    });
    terminal.once("exit", (code) => reject(new Error(`sign-in ended (${code}) before its address: ${err}`)));
  });
  await fetch(await consent(printed));
  assert.equal(await ended, 0, err);
  assert.match(out, /chi@example\.com/);

  // A sign-in the page started, ended at the terminal: the dialog closes with no error.
  await addAccountFromCard(page);
  assert.equal(await cli(["accounts", "sign-in", "--cancel"]), "Đã huỷ phiên đăng nhập Google đang chờ.\n");
  await dialog.waitFor({ state: "hidden" });
  assert.equal(await page.locator(".error-banner").count(), 0);
  assert.equal(await cli(["accounts", "sign-in", "--cancel"]), "Không có phiên đăng nhập Google nào đang chờ.\n");

  // Consent given in a browser elsewhere, its answer pasted in the dialog.
  await server.queueAccount({ email: "binh@example.com", name: "Bình Trần", limit: "107374182400", usage: "0" });
  await addAccountFromCard(page);
  const answer = await consent(await address.inputValue());
  await dialog.locator(".sign-in-address-paste input").fill(answer);
  await dialog.getByRole("button", { name: "Hoàn tất đăng nhập" }).click();
  await page.locator(".account-card").getByText("Bình Trần").waitFor({ timeout: 30000 });
  await dialog.waitFor({ state: "hidden" });
  await context.close();

  // The accounts added here go again, so the server's sign-out below leaves none.
  await cli(["accounts", "switch", "an@example.com"]);
  await cli(["accounts", "sign-out", "binh@example.com"]);
  await cli(["accounts", "sign-out", "chi@example.com"]);
});

test("a page's sign-in ends when the page's session ends, and the log says so", async () => {
  const { context, page } = await signedInPage(daemon.base, control);
  const other = await context.newPage();
  await other.goto(`${daemon.base}/`);
  await other.getByText(`Đang điều khiển Tessavon trên máy ${MACHINE}`).waitFor({ timeout: 30000 });
  await addAccountFromCard(page);
  const mark = daemon.log().length;
  // The same browser's "Đăng xuất" in its other tab ends the session both tabs share.
  await other.getByRole("button", { name: "Đăng xuất", exact: true }).click();
  await reachesSignIn(other, daemon.base);
  await waitValue(() => /waiting Google sign-in ended: cancelled/.test(daemon.log().slice(mark)), true);
  assert.match(daemon.log().slice(mark), /went away during its Google sign-in/);
  assert.equal(await cli(["accounts", "sign-in", "--cancel"]), "Không có phiên đăng nhập Google nào đang chờ.\n");
  await context.close();
});

test('"Đăng xuất" ends only this browser\'s session; the server\'s Google sign-out is apart and asked twice', async () => {
  const { context: leaving, page: leavingPage } = await signedInPage(daemon.base, control);
  const { context: staying, page } = await signedInPage(daemon.base, control);

  // The server's sign-out, from the accounts list: asked twice, and called
  // off at the second question nothing changes.
  await openAccounts(page);
  await page.getByRole("button", { name: SERVER_SIGN_OUT }).click();
  const dialog = page.locator("dialog.server-signout-dialog");
  await dialog.getByRole("heading", { name: `${SERVER_SIGN_OUT}?` }).waitFor();
  await dialog.getByRole("button", { name: "Tiếp tục" }).click();
  await dialog.getByRole("heading", { name: "Chắc chắn đăng xuất Google trên máy chủ?" }).waitFor();
  await shots(page, "server-sign-out-asked-again");
  await dialog.getByRole("button", { name: "Hủy" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal((await rpcFromPage(page, "get_auth_status")).body.result.authenticated, true);

  // The page's own "Đăng xuất" ends that browser's session, and only it.
  await leavingPage.getByRole("button", { name: "Đăng xuất", exact: true }).click();
  await reachesSignIn(leavingPage, daemon.base);
  await leavingPage.goto(`${daemon.base}/`);
  await leavingPage.waitForURL(`${daemon.base}/signin`);
  assert.equal((await rpcFromPage(leavingPage, "get_auth_status")).status, 401);
  const still = await rpcFromPage(page, "get_auth_status");
  assert.equal(still.status, 200);
  assert.equal(still.body.result.authenticated, true, "the server's Google account stays signed in");

  // Answered twice, the server's Google account is signed out.
  await openAccounts(page);
  await page.getByRole("button", { name: SERVER_SIGN_OUT }).click();
  await dialog.getByRole("button", { name: "Tiếp tục" }).click();
  await dialog.getByRole("button", { name: "Đăng xuất Google" }).click();
  await page.getByText("Chưa đăng nhập Drive").waitFor({ timeout: 30000 });
  assert.equal((await rpcFromPage(page, "get_auth_status")).body.result.authenticated, false);
  await shots(page, "server-signed-out");
  await leaving.close();
  await staying.close();
});

test("under a reverse proxy's path the page signs in, calls and streams from there", async () => {
  const data = tempDir("tessavon-web-base-");
  const token = await makeToken("proxied", false, data);
  const proxied = await startDaemon(data, ["--base-path", "/tessavon", "--trusted-proxy", "127.0.0.1"]);
  try {
    const base = `${proxied.base}/tessavon`;
    const { context, page } = await signedInPage(base, token);
    const cookie = (await context.cookies()).find((c) => c.name === "tessavon_session");
    assert.equal(cookie?.path, "/tessavon/");
    await openTransfers(page);
    assert.equal((await rpcFromPage(page, "list_transfers")).status, 200);
    await shots(page, "base-path");
    await context.close();
    assert.equal((await fetch(`${proxied.base}/signin`)).status, 404, "nothing outside the path");
  } finally {
    await proxied.stop();
  }
});

test("with a certificate the listener answers over HTTPS and the page loads", async () => {
  const dir = tempDir("tessavon-web-tls-");
  const cert = path.join(dir, "cert.pem");
  const key = path.join(dir, "key.pem");
  await run("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
  ]);
  const data = tempDir("tessavon-web-tls-data-");
  const token = await makeToken("tls", false, data);
  const tls = await startDaemon(data, ["--tls-cert", cert, "--tls-key", key]);
  try {
    assert.match(tls.base, /^https:\/\//);
    const { context, page } = await signedInPage(tls.base, token, { ignoreHTTPSErrors: true });
    const cookie = (await context.cookies()).find((c) => c.name === "tessavon_session");
    assert.equal(cookie?.secure, true, "the cookie travels only over TLS");
    await openTransfers(page);
    // The empty queue offers no picker of the laptop's files; the hint says where files come from.
    await page.getByText("Vào tab Tải lên để chọn tệp trên máy chủ", { exact: false }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Chọn tệp tải lên" }).count(), 0);
    await shots(page, "tls");
    await context.close();
    // The same port does not answer in clear text.
    await assert.rejects(fetch(`${tls.base.replace("https:", "http:")}/signin`));
  } finally {
    await tls.stop();
  }
});
