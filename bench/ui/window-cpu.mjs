// The real window's CPU with uploads queued and nothing moving: the
// `tessavon` program (GTK and WebKitGTK) and the WebKit processes it starts,
// on the X display it is given, against the browser test server, which holds
// every chunk PUT at 0 bytes. It reports, never judges.
//
// For each count (0, then 100 and 2,000 by default) the queue is filled
// through `tessavon-bridge` on the same data folder (signed in through the
// test server's consent, the uploads enqueued), the bridge stops (its running
// uploads come back paused, as after any restart), the window starts on that
// folder at its default size, and its uploads are resumed through the
// window's own engine (`tessavon --no-start resume --all`, the command line
// on the window's engine socket: no click that a change of the page's layout
// would send to another control) until every upload slot (8) holds its chunk
// at the server. After a settling time the CPU of each process is read over
// a quiet window.
//
// Run from the source tree after a build, on a display with a D-Bus session
// and a keyring (the window and the bridge share the stored sign-in):
//   bash scripts/with-test-session bash tests/shell/with-xvfb \
//     node bench/ui/window-cpu.mjs build
// Environment: WINDOW_BENCH_COUNTS [0,100,2000], UI_BENCH_QUIET_MS [10000],
// UI_BENCH_SETTLE_MS [20000], WINDOW_BENCH_SHOTS (a folder for a picture of
// the window at each count), WINDOW_BENCH_PERF (a folder: `perf record -g` of
// the window's processes over the quiet window, one file a count; the
// sampling costs CPU of its own, so take figures from a run without it).
// Each count also reports its threads' share (the busiest, by name).
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { childrenOf, commandLine, cpuOver, processName, threadsOf, threadTicks } from "./proc.mjs";
import { findWindow, xvfbPid } from "./window.mjs";
import { sparseUploadFiles } from "./uploads.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
process.env.TESSAVON_BRIDGE ??= path.join(buildDir, "tessavon-bridge");
process.env.TESSAVON_BROWSER_SERVER ??= path.join(buildDir, "tests/browser/tessavon-browser-test-server");
const { Bridge, CLIENT_ID, CLIENT_SECRET, startServer, tempDir, testServerArgs } = await import("../../tests/browser/harness.mjs");

const COUNTS = (process.env.WINDOW_BENCH_COUNTS ?? "0,100,2000").split(",").map(Number);
const QUIET_MS = Number(process.env.UI_BENCH_QUIET_MS ?? 10000);
const SETTLE_MS = Number(process.env.UI_BENCH_SETTLE_MS ?? 20000);
const SHOTS = process.env.WINDOW_BENCH_SHOTS ?? "";
const PERF = process.env.WINDOW_BENCH_PERF ?? "";
const UPLOAD_SLOTS = 8;
const CLOCK_TICKS = 100; // per second, as /proc counts CPU time (getconf CLK_TCK)

if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under tests/shell/with-xvfb");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const server = await startServer();
const dataDir = tempDir("tessavon-window-bench-");
const files = tempDir("tessavon-window-bench-files-");
const results = {
  date: new Date().toISOString(),
  quietMs: QUIET_MS,
  settleMs: SETTLE_MS,
  affinity: fs.readFileSync("/proc/self/status", "utf8").match(/Cpus_allowed_list:\s*(\S+)/)?.[1],
  load: {},
  cpu: {},
};
const args = [
  "--data-dir", dataDir,
  ...testServerArgs(server.base),
];

let made = 0;
let signedIn = false;
try {
  for (const count of COUNTS) {
    await fill(count);
    results.load[count] = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
    results.cpu[count] = await measure(count);
  }
} finally {
  await server.releaseUploads().catch(() => undefined);
  await server.stop();
}
console.log(JSON.stringify(results, null, 2));

/** Signs in once and enqueues uploads until the queue holds `count`, through the bridge. */
async function fill(count) {
  if (signedIn && made >= count) return;
  const bridge = await new Bridge(server, dataDir).start();
  try {
    if (!signedIn) {
      const saved = await bridge.call("save_oauth_config", { clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
      if (!("ok" in saved)) throw new Error(JSON.stringify(saved));
      await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "0" });
      const status = await bridge.call("start_oauth_login");
      if (!("ok" in status)) throw new Error(`sign-in: ${JSON.stringify(status)}`);
      signedIn = true;
    }
    // The bridge's own uploads stay at the server too: nothing completes.
    await server.holdUploads(0);
    const paths = sparseUploadFiles(files, made, count);
    made = Math.max(made, count);
    if (paths.length) {
      const answer = await bridge.call("enqueue_uploads", { paths, driveParentId: "root" });
      if (!("ok" in answer)) throw new Error(JSON.stringify(answer));
    }
  } finally {
    await bridge.stop();
    await server.releaseUploads();
  }
}

/** Starts the window on the data folder, sets its uploads going, and reads its CPU. */
async function measure(count) {
  await server.holdUploads(0);
  const app = spawn(path.join(buildDir, "tessavon"), args, { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  app.stderr.on("data", (d) => (stderr += d.toString()));
  const exited = new Promise((r) => app.once("exit", r));
  try {
    await findWindow(app.pid);
    if (count > 0) await resumeAll(Math.min(count, UPLOAD_SLOTS));
    await sleep(SETTLE_MS);
    const pids = [app.pid, ...childrenOf(app.pid)];
    const groups = { window: pids };
    for (const pid of pids) {
      const name = processName(pid) || String(pid);
      groups[name] = [...(groups[name] ?? []), pid];
    }
    const xvfb = xvfbPid();
    if (xvfb) groups["Xvfb (the display, not the window's)"] = [xvfb];
    const threadsBefore = threadSnapshot(pids);
    const perf = PERF ? recordPerf(pids, count) : null;
    const started = Date.now();
    const cpu = await cpuOver(QUIET_MS, groups);
    cpu.threads = busiestThreads(threadsBefore, threadSnapshot(pids), (Date.now() - started) / 1000);
    if (perf) await perf;
    cpu.processes = pids.map((p) => `${processName(p)}: ${commandLine(p).slice(0, 120)}`);
    if (SHOTS) {
      fs.mkdirSync(SHOTS, { recursive: true });
      execFileSync("import", ["-window", "root", path.join(SHOTS, `window-${count}.png`)]);
    }
    return cpu;
  } catch (e) {
    if (SHOTS) {
      fs.mkdirSync(SHOTS, { recursive: true });
      execFileSync("import", ["-window", "root", path.join(SHOTS, `failed-${count}.png`)]);
    }
    throw new Error(`${e.message}\nthe window's error output:\n${stderr.slice(-2000)}`);
  } finally {
    app.kill("SIGTERM");
    await exited;
    await server.releaseUploads();
  }
}

/** Every thread of the processes with its CPU ticks, keyed by process, thread id and name. */
function threadSnapshot(pids) {
  const out = new Map();
  for (const pid of pids) {
    const proc = processName(pid) || String(pid);
    for (const { tid, name } of threadsOf(pid)) out.set(`${proc}/${tid}/${name}`, threadTicks(pid, tid));
  }
  return out;
}

/** Percent of one core per "process/thread name" over the window, the busiest first. */
function busiestThreads(before, after, wallSeconds) {
  const byName = {};
  for (const [key, ticks] of after) {
    const [proc, , name] = key.split("/");
    const used = ticks - (before.get(key) ?? 0);
    if (used > 0) byName[`${proc}/${name}`] = (byName[`${proc}/${name}`] ?? 0) + used;
  }
  return Object.fromEntries(
    Object.entries(byName)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 12)
      .map(([k, ticks]) => [k, Number(((100 * (ticks / CLOCK_TICKS)) / wallSeconds).toFixed(2))]),
  );
}

/** `perf record -g` of the processes for the quiet window, into PERF/window-<count>.data. */
function recordPerf(pids, count) {
  fs.mkdirSync(PERF, { recursive: true });
  const out = path.join(PERF, `window-${count}.data`);
  const perf = spawn(
    "perf",
    ["record", "-g", "-F", "499", "-o", out, "-p", pids.join(","), "--", "sleep", String(QUIET_MS / 1000)],
    { stdio: "ignore" },
  );
  return new Promise((r) => perf.once("exit", r));
}

/** Resumes every paused upload on the window's engine until `slots` hold their chunk at the server. */
async function resumeAll(slots) {
  const cli = path.join(buildDir, "tessavon");
  let last = "";
  for (let attempt = 0; attempt < 24; attempt += 1) {
    try {
      // --no-start: the window's engine or none; never a daemon of its own.
      execFileSync(cli, ["--data-dir", dataDir, "--no-start", "resume", "--all"], { stdio: "pipe" });
    } catch (e) {
      // the window has not opened its engine's socket yet: again
      last = `${e.stderr ?? e.message}`;
    }
    try {
      await server.uploadsHeld(slots, 5000);
      return;
    } catch {
      // the resumed uploads have not all reached the server yet: again
    }
  }
  throw new Error(`fewer than ${slots} uploads held after resuming them for two minutes ${last}`);
}
