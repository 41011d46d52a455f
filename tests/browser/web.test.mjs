// The page in a browser, served by a real `tessavon daemon --listen` in front
// of the browser test server: sign in with a token on the sign-in page, queue
// a Drive link and watch it, pause and resume it while the test server holds
// the download; a read-only token's pause is refused; the command line, a
// second client on the engine's socket, and the browser see each other's
// changes; uploads are picked on the server inside the upload roots; and the
// listener answers over HTTPS with a certificate made here.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, screenshot, startServer, tempDir, testServerArgs } from "./harness.mjs";

const run = promisify(execFile);
const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const MACHINE = os.hostname();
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
async function startDaemon(dir, extra) {
  const child = spawn(
    env("TESSAVON_DAEMON"),
    [
      "--data-dir", dir,
      ...testServerArgs(server.base),
      "--listen", "127.0.0.1:0",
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

let controlPage, wallPage, fileId;
const FILE = "báo cáo quý.bin";

test("a Drive link queued in the browser shows its progress while the test server holds it", async () => {
  ({ page: controlPage } = await signedInPage(daemon.base, control));
  await openTransfers(controlPage);
  // Folder choosers of the window are not offered: links land in the server's download folder.
  assert.equal(await controlPage.getByRole("button", { name: "Chọn thư mục lưu riêng cho link này" }).count(), 0);
  fileId = (await server.seed({ items: [{ ref: "f", name: FILE, size: FILE_SIZE }] })).f;
  await server.fail("GET", `/drive/v3/files/${fileId}`, 200, 20, { query: "alt=media", stallAfter: HELD_AFTER });
  await controlPage
    .getByRole("textbox", { name: "Link hoặc ID Google Drive cần tải xuống" })
    .fill(`https://drive.google.com/file/d/${fileId}/view`);
  await controlPage.getByRole("button", { name: "Tải xuống", exact: true }).click();
  await chip(controlPage, FILE, "Đang truyền").waitFor({ timeout: 30000 });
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

test("a read-only token watches the same queue but its pause is refused, and nothing changes", async () => {
  ({ page: wallPage } = await signedInPage(daemon.base, readOnly));
  await openTransfers(wallPage);
  await chip(wallPage, FILE, "Đang truyền").waitFor({ timeout: 30000 });
  await row(wallPage, FILE).getByRole("button", { name: "Tạm dừng" }).click();
  await wallPage
    .locator(".transfers-error")
    .getByText('Mã truy cập "wall" chỉ được xem; pause_transfer cần quyền điều khiển.')
    .waitFor();
  await shots(wallPage, "read-only-refused");
  const task = (await cliTask((await listIds())[0]));
  assert.equal(task.status, "running");
  await chip(controlPage, FILE, "Đang truyền").waitFor();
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
  await chip(controlPage, FILE, "Đang truyền").waitFor({ timeout: 30000 });
  await chip(wallPage, FILE, "Đang truyền").waitFor({ timeout: 30000 });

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
