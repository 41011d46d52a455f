// The real window's CPU with a Drive folder of 10,000 files left open: the
// `tessavon` program (GTK and WebKitGTK) and the WebKit processes it starts,
// on the X display it is given, against the browser test server. It
// reports, never judges.
//
// The account signs in through `tessavon-bridge` on the same data folder
// (the test server's consent), the bridge stops, and the window starts on
// that folder at its default size. The folder "Kho lớn" is opened with a
// click on its row (xdotool; the test server holds the folder's listing
// until it has been asked, which proves the click opened it), the page is
// left to list it and to take the change feed's token at its first refresh,
// then the CPU of each process is read over windows of its quiet refreshes
// (every 20 s): nothing changing on Drive, then a window in which one file is
// added, one renamed and one deleted on Drive 5 s into it.
//
// Run from the source tree after a build, on a display with a D-Bus session
// and a keyring (the window and the bridge share the stored sign-in):
//   bash scripts/with-test-session bash tests/shell/with-xvfb \
//     node bench/ui/window-open-folder.mjs build
// Environment: UI_BENCH_ITEMS [10000], UI_BENCH_OPEN_MS [61000],
// WINDOW_BENCH_SHOTS (a folder for a picture of the window after each window).
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { childrenOf, commandLine, cpuOver, processName } from "./proc.mjs";
import { findWindow, xvfbPid } from "./window.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
process.env.TESSAVON_BRIDGE ??= path.join(buildDir, "tessavon-bridge");
process.env.TESSAVON_BROWSER_SERVER ??= path.join(buildDir, "tests/browser/tessavon-browser-test-server");
const { Bridge, CLIENT_ID, CLIENT_SECRET, startServer, tempDir, testServerArgs } = await import("../../tests/browser/harness.mjs");

const BIG = Number(process.env.UI_BENCH_ITEMS ?? 10000);
const OPEN_MS = Number(process.env.UI_BENCH_OPEN_MS ?? 61000);
const SHOTS = process.env.WINDOW_BENCH_SHOTS ?? "";
// In the window at 1220x790: the sidebar's "Tải lên" (the screen with the
// Drive list), and the folder's row there (the root holds only it).
const UPLOAD_SCREEN_AT = { x: 73, y: 130 };
const FOLDER_ROW_AT = { x: Number(process.env.WINDOW_BENCH_ROW_X ?? 833), y: Number(process.env.WINDOW_BENCH_ROW_Y ?? 446) };

if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under tests/shell/with-xvfb");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const loadNow = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const server = await startServer();
const dataDir = tempDir("tessavon-window-open-");
const results = {
  date: new Date().toISOString(),
  items: BIG,
  windowMs: OPEN_MS,
  affinity: fs.readFileSync("/proc/self/status", "utf8").match(/Cpus_allowed_list:\s*(\S+)/)?.[1],
  load: {},
  cpu: {},
};
const args = [
  "--data-dir", dataDir,
  ...testServerArgs(server.base),
];

try {
  const items = [{ ref: "big", name: "Kho lớn", folder: true }];
  for (let i = 1; i <= BIG; i += 1) items.push({ name: `tệp ${i}.txt`, parent: "big", content: "x" });
  const ids = await server.seed({ items });
  await signIn();
  await measure(ids.big);
} finally {
  await server.releaseListings().catch(() => undefined);
  await server.stop();
}
console.log(JSON.stringify(results, null, 2));

async function signIn() {
  const bridge = await new Bridge(server, dataDir).start();
  try {
    const saved = await bridge.call("save_oauth_config", { clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
    if (!("ok" in saved)) throw new Error(JSON.stringify(saved));
    await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "0" });
    const status = await bridge.call("start_oauth_login");
    if (!("ok" in status)) throw new Error(`sign-in: ${JSON.stringify(status)}`);
  } finally {
    await bridge.stop();
  }
}

function shot(name) {
  if (!SHOTS) return;
  fs.mkdirSync(SHOTS, { recursive: true });
  execFileSync("import", ["-window", "root", path.join(SHOTS, `${name}.png`)]);
}

async function measure(bigId) {
  const app = spawn(path.join(buildDir, "tessavon"), args, { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  app.stderr.on("data", (d) => (stderr += d.toString()));
  const exited = new Promise((r) => app.once("exit", r));
  try {
    const window = await findWindow(app.pid);
    await openFolder(window, bigId);
    // The first refresh in the folder lists it whole and takes the feed's token.
    await sleep(25000);
    shot("open-folder");
    const pids = [app.pid, ...childrenOf(app.pid)];
    const groups = { window: pids };
    for (const pid of pids) {
      const name = processName(pid) || String(pid);
      groups[name] = [...(groups[name] ?? []), pid];
    }
    const xvfb = xvfbPid();
    if (xvfb) groups["Xvfb (the display, not the window's)"] = [xvfb];
    results.processes = pids.map((p) => `${processName(p)}: ${commandLine(p).slice(0, 120)}`);

    results.load.quiet = loadNow();
    results.cpu.quiet = await cpuOver(OPEN_MS, groups);
    const state = await server.driveState();
    const idOf = (n) => state.items.find((i) => i.name === n).id;
    results.load.changed = loadNow();
    const measured = cpuOver(OPEN_MS, groups);
    await sleep(5000);
    await server.seed({ items: [{ name: "tệp 0 mới.txt", parent: bigId, content: "y" }] });
    await server.changeOnDrive({ id: idOf("tệp 2.txt"), name: "tệp 2 đổi tên.txt" });
    await server.changeOnDrive({ id: idOf("tệp 3.txt"), remove: true });
    results.cpu.changed = await measured;
    shot("after-changes");
  } catch (e) {
    shot("failed");
    throw new Error(`${e.message}\nthe window's error output:\n${stderr.slice(-2000)}`);
  } finally {
    app.kill("SIGTERM");
    await exited;
  }
}

/** Clicks the folder's row until the page asks for its listing, then lets the listing go. */
async function openFolder(window, bigId) {
  await server.holdListings(bigId);
  for (let attempt = 0; attempt < 24; attempt += 1) {
    execFileSync("xdotool", [
      "mousemove", "--window", window, String(UPLOAD_SCREEN_AT.x), String(UPLOAD_SCREEN_AT.y),
      "click", "1",
    ]);
    await sleep(1000);
    if (attempt === 0) shot("upload-screen");
    execFileSync("xdotool", [
      "mousemove", "--window", window, String(FOLDER_ROW_AT.x), String(FOLDER_ROW_AT.y),
      "click", "1",
      // Away from the page: no hover state or tooltip stays on it.
      "mousemove", "--window", window, "1279", "799",
    ]);
    try {
      await server.listingsHeld(1, 5000);
      await server.releaseListings();
      return;
    } catch {
      // the page was not there yet, or the click missed: again
    }
  }
  shot("no-folder");
  throw new Error("the folder's listing was not asked for after clicking its row for two minutes");
}
