// The first paint of the real window for a signed-in install: an account
// signed in against the browser test server (through `tessavon-bridge` on one
// data folder, whose Drive root holds a few folders and files), then the
// pixel poller (bench/first_paint.cpp) starts `tessavon` on that folder RUNS
// times and reports, besides its usual moments, when the picture settles
// (the root's rows and the figures have come in), after timing the window
// program's --version (how fast the machine is at that hour: see the
// poller's --calibrate). It reports, never judges.
//
// Run from the source tree after a build, on a display with a D-Bus session
// and a keyring (the window and the bridge share the stored sign-in):
//   bash scripts/with-test-session bash tests/shell/with-xvfb \
//     node bench/ui/first-paint-signed-in.mjs build
// Environment: RUNS [5], FRAMES (a folder for each run's frames, as PPM),
// FIRST_PAINT_APP (the program to start, default build/tessavon),
// FIRST_PAINT_SETTLE_MS [1500], FIRST_PAINT_GTK_THEME (GTK_THEME for the
// window, e.g. Adwaita:dark for a desktop that prefers dark), FIRST_PAINT_BARE
// (a bare window of the same stack, build/tessavon-bare-window, started in
// turn with the real one at each run: see the poller's --bare).
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import process from "node:process";

const buildDir = path.resolve(process.argv[2] ?? "build");
process.env.TESSAVON_BRIDGE ??= path.join(buildDir, "tessavon-bridge");
process.env.TESSAVON_BROWSER_SERVER ??= path.join(buildDir, "tests/browser/tessavon-browser-test-server");
const { Bridge, CLIENT_ID, CLIENT_SECRET, startServer, tempDir, testServerArgs } = await import("../../tests/browser/harness.mjs");

if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under tests/shell/with-xvfb");
const app = path.resolve(process.env.FIRST_PAINT_APP ?? path.join(buildDir, "tessavon"));

const server = await startServer();
const dataDir = tempDir("tessavon-first-paint-signed-in-");
let code = 1;
try {
  const items = [];
  for (const name of ["Ảnh", "Dự án", "Hợp đồng", "Lưu trữ"]) items.push({ name, folder: true });
  for (let i = 1; i <= 24; i += 1) items.push({ name: `báo cáo ${i}.pdf`, content: "x".repeat(i * 100), mimeType: "application/pdf" });
  await server.seed({ items });
  const bridge = await new Bridge(server, dataDir).start();
  try {
    const saved = await bridge.call("save_oauth_config", { clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
    if (!("ok" in saved)) throw new Error(JSON.stringify(saved));
    await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "1024" });
    const status = await bridge.call("start_oauth_login");
    if (!("ok" in status)) throw new Error(`sign-in: ${JSON.stringify(status)}`);
  } finally {
    await bridge.stop();
  }
  const args = ["--runs", process.env.RUNS ?? "5", "--data-dir", dataDir, "--settle-ms", process.env.FIRST_PAINT_SETTLE_MS ?? "1500"];
  const windowProgram = path.join(path.dirname(app), "tessavon-window");
  if (fs.existsSync(windowProgram)) args.push("--calibrate", windowProgram);
  if (process.env.FIRST_PAINT_BARE) args.push("--bare", path.resolve(process.env.FIRST_PAINT_BARE));
  if (process.env.FRAMES) {
    fs.mkdirSync(process.env.FRAMES, { recursive: true });
    args.push("--frames", process.env.FRAMES);
  }
  args.push("--", app, ...testServerArgs(server.base));
  const env = { ...process.env };
  if (process.env.FIRST_PAINT_GTK_THEME) env.GTK_THEME = process.env.FIRST_PAINT_GTK_THEME;
  console.log(`load at the start: ${fs.readFileSync("/proc/loadavg", "utf8").trim()}`);
  const poller = spawn(path.join(buildDir, "tessavon-first-paint"), args, { stdio: "inherit", env });
  code = await new Promise((r) => poller.once("exit", (c) => r(c ?? 1)));
  console.log(`load at the end: ${fs.readFileSync("/proc/loadavg", "utf8").trim()}`);
} finally {
  await server.stop();
}
process.exit(code);
