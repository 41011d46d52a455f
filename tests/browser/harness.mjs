// Runs the built page in Debian's chromium against the real back end: the
// tessavon-bridge process (one JSON request per line) with a temporary data
// folder, in front of the browser test server. The page's own invoke bridge
// runs: an init script gives it window.webkit.messageHandlers.ipc, whose
// postMessage goes to one exposed function. Application commands go to the
// bridge; the shell's facilities ("plugin:..."), which only the window has,
// are answered here and recorded.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { afterEach } from "node:test";

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};

export const paths = {
  bridge: () => env("TESSAVON_BRIDGE"),
  server: () => env("TESSAVON_BROWSER_SERVER"),
  dist: () => env("TESSAVON_UI_DIST"),
  ui: () => env("TESSAVON_UI_DIR"),
  chromium: () => env("CHROMIUM"),
  artifacts: () => process.env.TESSAVON_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), "tessavon-shots-")),
};

// The bridges and pages of the running test file, so that a failed test can
// say what the back end logged and what the page showed at that moment.
const live = { bridges: new Set(), pages: new Set() };

afterEach(async (t) => {
  if (t.passed) return;
  const lines = [`--- state after the failure of "${t.name}" ---`];
  for (const bridge of live.bridges) {
    const waiting = [...bridge.pending.values()].map((p) => p.cmd);
    lines.push(`bridge: unanswered [${waiting.join(", ")}]`);
    const log = bridge.stderr.trimEnd().split("\n").slice(-40);
    if (log.length && log[0]) lines.push("bridge log (last lines):", ...log.map((l) => `  ${l}`));
  }
  for (const { page, shell } of live.pages) {
    if (page.isClosed()) continue;
    lines.push(`page: commands in flight [${[...shell.inFlightNames].join(", ")}], errors [${shell.errors.join(" | ")}]`);
    const shown = await page
      .evaluate(() =>
        [...document.querySelectorAll(".toast-item, [role=alert]")].map((e) => `${e.className}: ${e.textContent}`),
      )
      .catch((e) => [`(page not readable: ${e.message})`]);
    lines.push(...shown.map((l) => `  ${l}`));
    // What a person would have seen: the start of the page's text and a picture.
    const text = await page
      .evaluate(() => document.body?.innerText.replace(/\s+/g, " ").slice(0, 300) ?? "(no body)")
      .catch((e) => `(page not readable: ${e.message})`);
    lines.push(`page text (start): ${text}`);
    const start = shell.history[0]?.at ?? 0;
    lines.push(
      "page commands (last ones; sent..answered, ms from the first kept):",
      ...shell.history
        .slice(-30)
        .map((h) => `  +${h.at - start}${h.answeredAt ? `..+${h.answeredAt - start}` : ""} ${h.cmd} ${h.args} -> ${h.answer}`),
    );
    const name = `failed-${t.name.replace(/[^\p{L}\p{N}]+/gu, "-").slice(0, 60)}`;
    const shot = await screenshot(page, name).catch((e) => `(no screenshot: ${e.message})`);
    lines.push(`screenshot: ${shot}`);
  }
  console.log(lines.join("\n"));
});

export const CLIENT_ID = "browser-test-client.apps.googleusercontent.com";
export const CLIENT_SECRET = "browser-test-secret";

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function firstLine(child) {
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    rl.once("line", (line) => {
      rl.close();
      resolve(line);
    });
    child.once("exit", (code) => reject(new Error(`exited early with ${code}`)));
  });
}

/** The options that point a program of ours at the test server at `base`. */
export function testServerArgs(base) {
  return [
    "--drive-api-base", `${base}/drive/v3`,
    "--upload-base", `${base}/upload/drive/v3`,
    "--oauth-token-url", `${base}/token`,
    "--oauth-auth-url", `${base}/authorize`,
  ];
}

export async function startServer() {
  const child = spawn(paths.server(), [], { stdio: ["ignore", "pipe", "inherit"] });
  const port = Number(await firstLine(child));
  return {
    port,
    base: `http://127.0.0.1:${port}`,
    async queueAccount(account) {
      const res = await fetch(`http://127.0.0.1:${port}/test/accounts`, { method: "POST", body: JSON.stringify(account) });
      if (res.status !== 204) throw new Error(`queueing an account answered ${res.status}`);
    },
    /** Seeds the Drive (see browser_server_main.cpp); answers {ref: id}. */
    async seed(spec) {
      const res = await fetch(`http://127.0.0.1:${port}/test/drive`, { method: "POST", body: JSON.stringify(spec) });
      if (res.status !== 200) throw new Error(`seeding the Drive answered ${res.status}: ${await res.text()}`);
      return (await res.json()).ids;
    },
    /** Someone edits a Drive file on the web: new bytes and a new revision. */
    async editOnDrive(id, content) {
      const res = await fetch(`http://127.0.0.1:${port}/test/drive/edit`, { method: "POST", body: JSON.stringify({ id, content }) });
      if (res.status !== 204) throw new Error(`editing on Drive answered ${res.status}`);
    },
    /** Someone renames, moves, trashes or deletes an item on the web: {id, name?, parent?, trashed?, remove?}. */
    async changeOnDrive(change) {
      const res = await fetch(`http://127.0.0.1:${port}/test/drive/change`, { method: "POST", body: JSON.stringify(change) });
      if (res.status !== 204) throw new Error(`changing an item on Drive answered ${res.status}`);
    },
    /** The Drive as it stands: {items: [...], sharedDrives: [...]}. */
    async driveState() {
      const res = await fetch(`http://127.0.0.1:${port}/test/drive`);
      return res.json();
    },
    /**
     * The next `times` requests to `pathPattern` answer `status`; `extra` may
     * give Drive's error {reason, message} or the whole {body}, and {query}:
     * a text the request's query must contain (a folder's id in a listing);
     * with {stallAfter: N} the answer sends N bytes of its body, then stalls.
     */
    async fail(method, pathPattern, status = 500, times = 1, extra = {}) {
      const res = await fetch(`http://127.0.0.1:${port}/test/faults`, {
        method: "POST",
        body: JSON.stringify({ method, path: pathPattern, status, times, ...extra }),
      });
      if (res.status !== 204) throw new Error(`scripting a fault answered ${res.status}`);
    },
    /** Resolves once every fault scripted for `method` and `pathPattern` has been taken. */
    async faultsTaken(method, pathPattern, timeout = 60000) {
      const end = Date.now() + timeout;
      const query = new URLSearchParams({ method, path: pathPattern });
      for (;;) {
        const res = await fetch(`http://127.0.0.1:${port}/test/faults?${query}`);
        if ((await res.json()).pending === 0) return;
        if (Date.now() > end) throw new Error(`faults for ${method} ${pathPattern} still queued after ${timeout} ms`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    /** Drops the faults still queued. */
    async clearFaults() {
      const res = await fetch(`http://127.0.0.1:${port}/test/faults`, { method: "DELETE" });
      if (res.status !== 204) throw new Error(`clearing the faults answered ${res.status}`);
    },
    /** Every resumable chunk PUT keeps `afterBytes`, then waits for releaseUploads(). */
    async holdUploads(afterBytes) {
      const res = await fetch(`http://127.0.0.1:${port}/test/uploads/hold`, {
        method: "POST",
        body: JSON.stringify({ afterBytes }),
      });
      if (res.status !== 204) throw new Error(`holding uploads answered ${res.status}`);
    },
    /** Resolves once at least `count` chunk PUTs are held at the server. */
    async uploadsHeld(count = 1, timeout = 60000) {
      const end = Date.now() + timeout;
      for (;;) {
        const res = await fetch(`http://127.0.0.1:${port}/test/uploads/held`);
        if ((await res.json()).stalled >= count) return;
        if (Date.now() > end) throw new Error(`fewer than ${count} uploads held after ${timeout} ms`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    async releaseUploads() {
      const res = await fetch(`http://127.0.0.1:${port}/test/uploads/release`, { method: "POST" });
      if (res.status !== 204) throw new Error(`releasing uploads answered ${res.status}`);
    },
    /**
     * Listings' later pages wait at the server until releaseListings(); with
     * `query` (a folder's id), every listing of that folder waits instead.
     */
    async holdListings(query) {
      const res = await fetch(`http://127.0.0.1:${port}/test/listings/hold`, {
        method: "POST",
        body: query ? JSON.stringify({ query }) : "",
      });
      if (res.status !== 204) throw new Error(`holding listings answered ${res.status}`);
    },
    async listingsHeld(count = 1, timeout = 60000) {
      const end = Date.now() + timeout;
      for (;;) {
        const res = await fetch(`http://127.0.0.1:${port}/test/listings/held`);
        if ((await res.json()).held >= count) return;
        if (Date.now() > end) throw new Error(`fewer than ${count} listing pages held after ${timeout} ms`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    async releaseListings() {
      const res = await fetch(`http://127.0.0.1:${port}/test/listings/release`, { method: "POST" });
      if (res.status !== 204) throw new Error(`releasing listings answered ${res.status}`);
    },
    /** Starts Caddy in front of the server: {base: "https://localhost:P", ca: file}. */
    async releaseFront() {
      const res = await fetch(`http://127.0.0.1:${port}/test/release-front`);
      if (res.status !== 200) throw new Error(`the release front answered ${res.status}: ${await res.text()}`);
      return res.json();
    },
    /** What the update server offers: the manifest text and the download's bytes. */
    async setRelease(manifest, payload) {
      const res = await fetch(`http://127.0.0.1:${port}/test/release`, {
        method: "POST",
        body: JSON.stringify({ manifest, payload: Buffer.from(payload).toString("base64") }),
      });
      if (res.status !== 204) throw new Error(`setting the release answered ${res.status}`);
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
    },
  };
}

// The person's browser during sign-in: follows the consent page's redirect
// to the program's loopback listener. GIO finds no desktop applications
// (XDG_DATA_DIRS points at an empty folder), so the program falls back to
// "xdg-open" from PATH, which is this script.
// The launcher the bridge finds as xdg-open: a "browser" that follows the
// address on its own, as a real one started by xdg-open does, while the
// launcher itself ends; or, with `failing`, one that finds no application
// and exits with xdg-open's own status for that.
function fakeBrowserDir(failing = false) {
  const dir = tempDir("tessavon-browser-bin-");
  const script = path.join(dir, "xdg-open");
  const body = failing
    ? "#!/bin/sh\nexit 3\n"
    : '#!/bin/sh\ncurl -s -o /dev/null -L --noproxy "*" --max-time 30 "$1" </dev/null >/dev/null 2>&1 &\n';
  fs.writeFileSync(script, body, { mode: 0o755 });
  return dir;
}

function updateArgs(update) {
  if (!update) return [];
  const args = ["--update-endpoint", update.endpoint, "--update-pubkey", update.pubkey, "--update-executable", update.executable];
  if (update.version) args.push("--update-version", update.version);
  if (update.caFile) args.push("--update-ca-file", update.caFile);
  return args;
}

export class Bridge {
  /**
   * `options.update` gives the bridge the window's updater against a test
   * release server: {endpoint, pubkey, executable, version, caFile}.
   * `options.noApplications`: nothing opens an address or a folder (the
   * launcher exits with a failure), as on a machine without a browser.
   */
  constructor(server, dataDir, options = {}) {
    this.server = server;
    this.dataDir = dataDir;
    this.options = options;
    this.pending = new Map();
    this.listeners = new Set();
    this.channelListeners = new Set();
    this.held = new Map();
    this.nextId = 1;
  }

  async start() {
    const emptyApps = tempDir("tessavon-no-apps-");
    const bin = fakeBrowserDir(this.options.noApplications === true);
    this.child = spawn(
      paths.bridge(),
      [
        "--data-dir", this.dataDir,
        ...testServerArgs(this.server.base),
        ...updateArgs(this.options.update),
      ],
      {
        stdio: ["pipe", "pipe", "pipe"],
        env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, XDG_DATA_DIRS: emptyApps, TESSAVON_LOG: "tessavon_lib=warn" },
      },
    );
    this.stderr = "";
    this.child.stderr.on("data", (d) => (this.stderr += d.toString()));
    const rl = readline.createInterface({ input: this.child.stdout });
    rl.on("line", (line) => {
      let msg;
      try {
        msg = JSON.parse(line);
      } catch {
        return;
      }
      if (msg.event !== undefined) {
        for (const l of this.listeners) l(msg.event, msg.payload);
        return;
      }
      if (msg.channel !== undefined) {
        for (const l of this.channelListeners) l(msg.channel, msg.message);
        return;
      }
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      p(msg);
    });
    this.exited = new Promise((r) => this.child.once("exit", r));
    live.bridges.add(this);
    // The first answer proves start-up has finished.
    await this.call("get_settings", {});
    return this;
  }

  /** Answers {ok: value} or {err: value}. */
  call(cmd, args = {}) {
    const id = String(this.nextId++);
    return new Promise((resolve, reject) => {
      const settle = (msg) => resolve("err" in msg ? { err: msg.err } : { ok: msg.ok });
      settle.cmd = cmd;
      this.pending.set(id, settle);
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`, (e) => e && reject(e));
    });
  }

  onEvent(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  onChannel(listener) {
    this.channelListeners.add(listener);
    return () => this.channelListeners.delete(listener);
  }

  async stop() {
    live.bridges.delete(this);
    this.child.stdin.end();
    this.child.kill("SIGTERM");
    await this.exited;
  }
}

export function serveDist() {
  const dist = path.resolve(paths.dist());
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
  const server = http.createServer((req, res) => {
    let p = decodeURIComponent((req.url || "/").split("?")[0]);
    if (p === "/") p = "/index.html";
    const file = path.join(dist, p);
    if (!file.startsWith(dist + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) }),
    ),
  );
}

export function playwright() {
  const require = createRequire(path.join(paths.ui(), "package.json"));
  return require("playwright-core");
}

export async function launchBrowser() {
  return playwright().chromium.launch({
    executablePath: paths.chromium(),
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
    ],
  });
}

/**
 * A page wired to the bridge. `shell` answers the facilities of the window;
 * tests replace its functions (updater, dialog) and read what was recorded.
 * With `options.realUpdater` the updater's facilities go to the bridge (one
 * started with an update server) instead, and its channel messages into the
 * page.
 */
export async function openPage(browser, site, bridgeRef, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 1220, height: 790 },
    colorScheme: options.colorScheme ?? "light",
  });
  const page = await context.newPage();
  const shell = {
    themes: [],
    openedUrls: [],
    restarts: 0,
    // How many times the page said it is on the screen (the cover may go).
    pageShown: 0,
    released: [],
    dialogAnswer: null,
    dialogCalls: [],
    version: "0.2.1",
    check: async () => null,
    // What "plugin:updater|source" answers (the bridge's own with realUpdater).
    source: { origin: "https://updates.example.test", canInstall: true },
    downloadAndInstall: async () => null,
    errors: [],
    // Channel id -> the messages the bridge sent it (with realUpdater).
    channels: new Map(),
    // Command name -> error text answered once instead of asking the back end.
    failNext: {},
    // Command name -> how many times the page called it (back-end commands).
    calls: {},
    inFlight: 0,
    // Names of the commands sent and not yet answered (one entry per call).
    inFlightNames: [],
    // The last back-end commands with a short form of their answers, for the
    // account of a failure.
    history: [],
  };
  live.pages.add({ page, shell });
  // Resolves once the page has had the answer of every back-end command it
  // sent and has drawn a frame after them.
  shell.settled = async (timeout = 60000) => {
    const end = Date.now() + timeout;
    while (shell.inFlight > 0) {
      if (Date.now() > end) throw new Error(`${shell.inFlight} commands unanswered after ${timeout} ms`);
      await new Promise((r) => setTimeout(r, 20));
    }
    await nextFrame(page);
  };
  page.on("pageerror", (e) => shell.errors.push(e.message));
  // A reload starts a new page that listens again.
  page.on("framenavigated", (frame) => frame === page.mainFrame() && listened.clear());
  // As the window does: one DOM event per delivery, for events the page listens to.
  // Event name -> listener ids, as the window keeps them.
  const listened = new Map();
  let nextListener = 1;
  const dispatch = (detail) =>
    page.evaluate((d) => window.dispatchEvent(new CustomEvent("tessavon:ipc", { detail: d })), detail).catch(() => undefined);
  const emit = (event, payload) => (listened.get(event)?.size ? dispatch({ event, payload }) : Promise.resolve());
  shell.listened = listened;
  shell.emit = emit;
  let stopEvents = null;
  let stopChannels = null;
  const follow = () => {
    if (stopEvents) stopEvents();
    if (stopChannels) stopChannels();
    stopEvents = bridgeRef.current ? bridgeRef.current.onEvent(emit) : null;
    stopChannels =
      bridgeRef.current && options.realUpdater
        ? bridgeRef.current.onChannel((channel, message) => {
            if (!shell.channels.has(channel)) shell.channels.set(channel, []);
            shell.channels.get(channel).push(message);
            return dispatch({ channel, message });
          })
        : null;
  };
  follow();
  shell.follow = follow;

  const answer = (value) => JSON.stringify({ ok: value === undefined ? null : value });
  const failure = (value) => JSON.stringify({ err: value });
  const forward = async (cmd, args) => {
    const reply = await bridgeRef.current.call(cmd, args);
    return "err" in reply ? failure(reply.err) : answer(reply.ok);
  };
  await page.exposeFunction("__tessavonTestIpc", async (text) => {
    const { cmd, args } = JSON.parse(text);
    try {
      switch (cmd) {
        case "plugin:event|listen": {
          const id = nextListener++;
          if (!listened.has(args.event)) listened.set(args.event, new Set());
          listened.get(args.event).add(id);
          return answer(id);
        }
        case "plugin:event|unlisten":
          listened.get(args.event)?.delete(args.eventId);
          return answer(null);
        case "plugin:window|page_shown":
          shell.pageShown += 1;
          return answer(null);
        case "plugin:window|start_dragging":
        case "plugin:window|toggle_maximize":
          return answer(null);
        case "plugin:app|version":
          return answer(shell.version);
        case "plugin:window|set_theme":
          shell.themes.push(args.value);
          return answer(null);
        case "plugin:opener|open_url":
          shell.openedUrls.push(args.url);
          return answer(null);
        case "plugin:dialog|open":
          shell.dialogCalls.push(args.options);
          return answer(shell.dialogAnswer);
        case "plugin:updater|source":
          if (options.realUpdater) return forward(cmd, args);
          return answer(shell.source);
        case "plugin:updater|check":
          if (options.realUpdater) return forward(cmd, args);
          shell.checks = (shell.checks ?? 0) + 1;
          return answer(await shell.check());
        case "plugin:updater|download_and_install":
          if (options.realUpdater) return forward(cmd, args);
          return answer(await shell.downloadAndInstall(args, (message) => dispatch({ channel: args.onEvent, message })));
        case "plugin:resources|close":
          shell.released.push(args.rid);
          if (options.realUpdater) return forward(cmd, args);
          return answer(null);
        case "plugin:process|restart":
          shell.restarts += 1;
          return answer(null);
        default: {
          shell.calls[cmd] = (shell.calls[cmd] ?? 0) + 1;
          if (shell.failNext[cmd] !== undefined) {
            const text = shell.failNext[cmd];
            delete shell.failNext[cmd];
            return failure(text);
          }
          shell.inFlight += 1;
          shell.inFlightNames.push(cmd);
          const entry = { at: Date.now(), cmd, args: summary(args), answer: "(unanswered)" };
          shell.history.push(entry);
          if (shell.history.length > 60) shell.history.shift();
          try {
            if (options.hold && options.hold[cmd]) await options.hold[cmd];
            const reply = await forward(cmd, args);
            entry.answer = answerSummary(JSON.parse(reply));
            entry.answeredAt = Date.now();
            return reply;
          } finally {
            shell.inFlight -= 1;
            shell.inFlightNames.splice(shell.inFlightNames.indexOf(cmd), 1);
          }
        }
      }
    } catch (e) {
      return failure(typeof e === "string" ? e : String(e?.message ?? e));
    }
  });
  await context.addInitScript(() => {
    // Chromium has the dialog's closedby attribute, WebKitGTK has not: take
    // WebKit's path, the hand-built light dismiss.
    delete HTMLDialogElement.prototype.closedBy;
    window.webkit = {
      messageHandlers: {
        ipc: { postMessage: (message) => window.__tessavonTestIpc(JSON.stringify(message)) },
      },
    };
  });
  // The page's timers run on a clock the test can move (time flows as usual
  // until it does).
  if (options.clock) await page.clock.install();
  await page.goto(site.url);
  return { page, context, shell };
}

// A command's arguments or answer in a line, secrets left out.
function summary(value) {
  const text = JSON.stringify(value, (key, v) => (/secret|token|code/i.test(key) ? "…" : v)) ?? "";
  return text.length > 160 ? `${text.slice(0, 160)}…` : text;
}

// An account status names its account first: the rest is cut.
function answerSummary(reply) {
  const status = reply?.ok;
  if (status && typeof status === "object" && "userEmail" in status && "accounts" in status) {
    const listed = (status.accounts ?? []).map((a) => a.email).join(", ");
    return `status of ${status.userEmail} (signed in: ${status.authenticated}; listed: ${listed})`;
  }
  return summary(reply);
}

/**
 * Clicks the first of `buttons` until none is left. Each click waits for the
 * page to drop the element it acted on, so the next round never reads a count
 * from before the last click's effect and then waits for a button that went.
 */
export async function clickEachAway(page, buttons, timeout = 30000) {
  for (let left = await buttons.count(); left > 0; ) {
    await buttons.first().click();
    const deadline = Date.now() + timeout;
    let now = left;
    while ((now = await buttons.count()) >= left) {
      if (Date.now() > deadline) throw new Error(`${left} buttons stayed after a click`);
      await nextFrame(page);
    }
    left = now;
  }
}

/**
 * Reads `read` up to `tries` times, 100 ms apart, until it gives `expected`,
 * then fails on the last value it gave. For what fills in late: the screens
 * that mount after the first one, a message the page sends.
 */
export async function waitValue(read, expected, tries = 100) {
  const wanted = JSON.stringify(expected);
  let last = null;
  for (let i = 0; i < tries; i += 1) {
    last = await read();
    if (JSON.stringify(last) === wanted) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(last, expected);
}

/** Resolves once the page has drawn two frames: what it was told to show is on screen. */
export async function nextFrame(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

export async function screenshot(page, name) {
  const dir = paths.artifacts();
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}
