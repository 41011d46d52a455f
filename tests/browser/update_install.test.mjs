// The update flow of the page against the real updater: the bridge serves
// the window's updater facilities, reaching a release server over https
// (Caddy with its own test CA) whose download is signed by minisign with a
// test key pair. A newer release is found; a download that does not match its
// signature leaves the program as it was; a well-signed one replaces it, and
// the page restarts the program.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { Bridge, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

const MINISIGN = "/usr/bin/minisign";
const hasCaddy = spawnSync("sh", ["-c", "command -v caddy"]).status === 0;
const skip = !fs.existsSync(MINISIGN) || !hasCaddy ? "needs caddy and minisign" : false;

const OLD_PROGRAM = "#!/bin/sh\necho old\n";
// Large enough to come in several pieces.
const PAYLOAD = `#!/bin/sh\necho new version 0.3.0\n${"x".repeat(300000)}\n`;

function minisign(args) {
  const run = spawnSync(MINISIGN, args, { input: "", encoding: "utf8" });
  if (run.status !== 0) throw new Error(`minisign ${args.join(" ")} failed: ${run.stderr}`);
}

let server, site, browser, bridgeRef, page, shell, dir, program, manifest;

before(async () => {
  if (skip) return;
  server = await startServer();
  const front = await server.releaseFront();
  dir = tempDir("tessavon-update-install-");
  const pub = path.join(dir, "release.pub");
  const key = path.join(dir, "release.key");
  minisign(["-G", "-W", "-p", pub, "-s", key]);
  const payloadFile = path.join(dir, "payload");
  fs.writeFileSync(payloadFile, PAYLOAD);
  minisign(["-S", "-s", key, "-m", payloadFile, "-x", `${payloadFile}.minisig`, "-t", "version:0.3.0 tessavon test release"]);

  fs.mkdirSync(path.join(dir, "app"));
  program = path.join(dir, "app", "tessavon");
  fs.writeFileSync(program, OLD_PROGRAM, { mode: 0o755 });

  manifest = JSON.stringify({
    version: "0.3.0",
    notes: "feat(ui): faster uploads\nfix: crash on start",
    pub_date: "2026-12-01T09:30:00Z",
    platforms: {
      "linux-x86_64": {
        url: `${front.base}/releases/app`,
        signature: fs.readFileSync(`${payloadFile}.minisig`).toString("base64"),
      },
    },
  });
  await server.setRelease(manifest, PAYLOAD);

  const update = {
    endpoint: `${front.base}/releases/latest.json`,
    pubkey: fs.readFileSync(pub).toString("base64"),
    executable: program,
    version: "0.2.1",
    caFile: front.ca,
  };
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-update-data-"), { update }).start() };
  site = await serveDist();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

function programFolder() {
  return fs.readdirSync(path.join(dir, "app"));
}

test("a newer release on the update server opens the dialog with its notes", { skip }, async () => {
  ({ page, shell } = await openPage(browser, site, bridgeRef, { realUpdater: true }));
  const dialog = page.locator("dialog.update-dialog");
  await dialog.waitFor({ state: "visible", timeout: 15000 });
  assert.equal(await dialog.locator(".update-ver-old").innerText(), "v0.2.1");
  assert.equal(await dialog.locator(".update-ver-new").innerText(), "v0.3.0");
  assert.match(await dialog.locator(".update-ver-date").innerText(), /^• .*2026/);
  assert.deepEqual(await dialog.locator(".update-changelog li").allInnerTexts(), ["Faster uploads", "Crash on start"]);
  await screenshot(page, "update-real-found-light");
});

test("a download that does not match its signature is refused and the program stays as it was", { skip }, async () => {
  await server.setRelease(manifest, `${PAYLOAD}tampered`);
  const dialog = page.locator("dialog.update-dialog");
  await dialog.getByRole("button", { name: "Cập nhật & Khởi động lại" }).click();
  await dialog
    .getByRole("alert")
    .getByText("Bản cập nhật tải về không khớp chữ ký nên đã bị bỏ; hãy thử lại sau.")
    .waitFor();
  assert.equal(await dialog.getByRole("alert").locator(".error-detail code").textContent(), "the update's signature does not match its content");
  await dialog.getByRole("button", { name: "Thử cập nhật lại" }).waitFor();
  assert.equal(shell.restarts, 0);
  assert.equal(fs.readFileSync(program, "utf8"), OLD_PROGRAM);
  assert.deepEqual(programFolder(), ["tessavon"]);
  await screenshot(page, "update-real-refused-light");
});

test("a well-signed download replaces the program, and the page restarts it", { skip }, async () => {
  await server.setRelease(manifest, PAYLOAD);
  const dialog = page.locator("dialog.update-dialog");
  await dialog.getByRole("button", { name: "Thử cập nhật lại" }).click();
  await dialog.getByRole("button", { name: "Đang cài đặt..." }).waitFor();
  for (let i = 0; i < 100 && shell.restarts === 0; i += 1) await new Promise((r) => setTimeout(r, 100));
  assert.equal(shell.restarts, 1);
  assert.equal(fs.readFileSync(program, "utf8"), PAYLOAD);
  assert.equal(fs.statSync(program).mode & 0o777, 0o755);
  assert.deepEqual(programFolder(), ["tessavon"]);

  // The progress of this download: the announced length, every byte, the end.
  const messages = [...shell.channels.values()].at(-1);
  assert.deepEqual(messages[0], { event: "Started", data: { contentLength: PAYLOAD.length } });
  assert.deepEqual(messages.at(-1), { event: "Finished" });
  const progress = messages.slice(1, -1);
  assert.ok(progress.every((m) => m.event === "Progress"));
  assert.equal(
    progress.reduce((sum, m) => sum + m.data.chunkLength, 0),
    PAYLOAD.length,
  );
});
