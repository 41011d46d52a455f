// The interface's benchmark: the built page in Debian's chromium against the
// real tessavon-bridge and the browser test server, as the browser journeys
// run it. It reports, never judges:
//   - CPU of the page's processes (the renderer, all of chromium, and the
//     bridge) over a quiet window, with 100 and with 2,000 uploads queued and
//     held at the test server (nothing moves);
//   - a Drive folder of 10,000 files: the listing's own time, the time from
//     the click to the first rows and from the page's listing answer to the
//     first frame that shows rows, the DOM nodes and the JS heap with it
//     shown, and the longest frame while scrolling to its end;
//   - a local folder of 10,000 files: the time from each typed filter letter
//     to the frame that shows its result;
//   - (part "open") the Drive folder of 10,000 files left open: CPU over a
//     window of its quiet refreshes (every 20 s), nothing changing on Drive,
//     then over a window in which one file is added to it on Drive, then
//     one in which a file is added, one renamed and one deleted; the
//     listings and change-feed reads the page made, and its long animation
//     frames and long tasks (over 50 ms: Chromium's long-animation-frame and
//     longtask entries) in each.
// Run from the source tree after a build (see bench/RESULTS.md):
//   node bench/ui/ui-bench.mjs build
// UI_BENCH_TRACE=<file> also records a Chromium trace of the long list's
// scroll and adds its summary (bench/ui/trace.mjs) to the results.
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { childrenOf, commandLine, cpuOver, cpuTicks } from "./proc.mjs";
import { traceCategories, traceSummary } from "./trace.mjs";
import { sparseUploadFiles } from "./uploads.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
process.env.TESSAVON_BRIDGE ??= path.join(buildDir, "tessavon-bridge");
process.env.TESSAVON_BROWSER_SERVER ??= path.join(buildDir, "tests/browser/tessavon-browser-test-server");
process.env.TESSAVON_UI_DIST ??= path.join(buildDir, "ui-test-dist");
process.env.TESSAVON_UI_DIR ??= path.join(root, "ui");
process.env.CHROMIUM ??= "/usr/bin/chromium";

const { tempDir } = await import("../../tests/browser/harness.mjs");
const { signInFromDriveTab, startDriveSession, tabHost } = await import(
  "../../tests/browser/drive_common.mjs"
);

const QUIET_MS = Number(process.env.UI_BENCH_QUIET_MS ?? 10000);
// How long the queue is left to settle after its uploads are held.
const SETTLE_MS = Number(process.env.UI_BENCH_SETTLE_MS ?? 5000);
const BIG = Number(process.env.UI_BENCH_ITEMS ?? 10000);
const PARTS = (process.env.UI_BENCH_PARTS ?? "lists,cpu").split(",");
// How long each window of the open folder's part lasts (three refreshes).
const OPEN_MS = Number(process.env.UI_BENCH_OPEN_MS ?? 61000);
// A file to write a Chromium trace of the long list's scroll into; its summary
// joins the results. UI_BENCH_TRACE_DETAIL=causes adds what made layout and
// style dirty, =samples the script's CPU samples (either slows every frame).
const TRACE = process.env.UI_BENCH_TRACE ? path.resolve(process.env.UI_BENCH_TRACE) : "";
const TRACE_DETAIL = process.env.UI_BENCH_TRACE_DETAIL ?? "";
// The page's size, "1220x790" unless UI_BENCH_VIEWPORT says otherwise.
const [width, height] = (process.env.UI_BENCH_VIEWPORT ?? "1220x790").split("x").map(Number);
const VIEWPORT = { width, height };

function isChromium(pid) {
  return commandLine(pid).includes("chrom");
}
function isRenderer(pid) {
  return commandLine(pid).includes("--type=renderer");
}

const results = { date: new Date().toISOString(), items: BIG, quietMs: QUIET_MS, viewport: VIEWPORT };
const items = [{ ref: "big", name: "Kho lớn", folder: true }];
for (let i = 1; i <= BIG; i += 1) items.push({ name: `tệp ${i}.txt`, parent: "big", content: "x" });
const s = await startDriveSession("tessavon-ui-bench-", { items });
const { page, server, bridgeRef, shell } = s;
try {
  await page.setViewportSize(VIEWPORT);
  await signInFromDriveTab(page, server);
  const pane = tabHost(page, "Tải lên").locator(".drive-pane");
  await pane.getByRole("button", { name: "Kho lớn", exact: true }).waitFor();

  if (PARTS.includes("lists")) await lists();
  if (PARTS.includes("cpu")) await cpu();
  if (PARTS.includes("open")) await openFolder();
} finally {
  await server.releaseUploads().catch(() => undefined);
  await s.stop();
}
console.log(JSON.stringify(results, null, 2));

async function lists() {
  const pane = tabHost(page, "Tải lên").locator(".drive-pane");
  // --- Drive folder of BIG files
  const bigFolderId = (await server.driveState()).items.find((i) => i.name === "Kho lớn").id;
  const t0 = Date.now();
  const listed = await bridgeRef.current.call("list_drive_files", { folderId: bigFolderId });
  results.listingCallMs = Date.now() - t0;
  results.listingItems = listed.ok.length;
  // The page's own listing: when its answer reaches the page, and the first
  // frame after it whose rows are in the table.
  await page.evaluate((folderId) => {
    const ipc = window.__tessavonTestIpc;
    window.__tessavonTestIpc = async (text) => {
      const { cmd, args } = JSON.parse(text);
      if (cmd !== "list_drive_files" || args?.folderId !== folderId) return ipc(text);
      const asked = Date.now();
      const reply = await ipc(text);
      const answered = Date.now();
      const frame = () => {
        const name = document.querySelector(".drive-pane tbody tr[data-index] td.col-name");
        if (name?.textContent.includes("tệp")) {
          window.__bigListing ??= { asked, answered, shown: Date.now() };
          return;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      return reply;
    };
  }, bigFolderId);
  const clicked = Date.now();
  await pane.getByRole("button", { name: "Kho lớn", exact: true }).click();
  await pane.locator("tbody tr[data-index] td.col-name").first().waitFor({ timeout: 120000 });
  results.clickToFirstRowsMs = Date.now() - clicked;
  await page.waitForFunction(() => window.__bigListing !== undefined, null, { timeout: 120000 });
  // Where the time from the click to the first rows went: the page asking,
  // the bridge answering (its own listing), the answer crossing into the
  // page, and the page drawing its rows.
  const big = await page.evaluate(() => window.__bigListing);
  const bridged = shell.history.findLast(
    (e) => e.cmd === "list_drive_files" && e.args.includes(bigFolderId) && e.answeredAt,
  );
  results.bigListing = {
    clickToAskMs: big.asked - clicked,
    bridgeAnswerMs: bridged ? bridged.answeredAt - bridged.at : null,
    intoPageMs: bridged ? big.answered - bridged.answeredAt : null,
    answerToFirstRowsMs: big.shown - big.answered,
  };
  results.driveRowsInPage = await pane.locator("tbody tr[data-index]").count();
  results.domNodesDrive = await page.evaluate(() => document.getElementsByTagName("*").length);
  results.jsHeapMiBDrive = await page.evaluate(() => (performance.memory?.usedJSHeapSize ?? 0) / 1048576);
  // Scroll to the end a screen per frame, as a held-down Page Down does.
  if (TRACE) await page.context().browser().startTracing(page, { path: TRACE, categories: traceCategories(TRACE_DETAIL) });
  // The renderer's CPU over the scroll: the work the frames took, which a
  // loaded machine stretches far less than it stretches the frames.
  const renderers = childrenOf(process.pid).filter(isChromium).filter(isRenderer);
  const scrollTicks = renderers.reduce((a, p) => a + cpuTicks(p), 0);
  results.scroll = await pane.locator(".drive-table-wrap").evaluate(
    (el) =>
      new Promise((resolve) => {
        const frames = [];
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          frames.push(now - last);
          last = now;
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
            frames.shift();
            // Which frames were long (counted from the first screen's step), with the row at the top.
            const longAt = frames.flatMap((f, i) => (f > 50 ? [`${i}: ${Math.round(f)} ms`] : []));
            frames.sort((a, b) => a - b);
            resolve({
              frames: frames.length,
              longestMs: frames[frames.length - 1],
              medianMs: frames[Math.floor(frames.length / 2)],
              over50: frames.filter((f) => f > 50).length,
              longAt,
              rowsAtEnd: el.querySelectorAll("tbody tr[data-index]").length,
              scrollerHeightPx: el.clientHeight,
            });
            return;
          }
          el.scrollTop += el.clientHeight;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  // Clock ticks of 10 ms.
  results.scroll.rendererCpuMs = (renderers.reduce((a, p) => a + cpuTicks(p), 0) - scrollTicks) * 10;
  if (TRACE) {
    await page.context().browser().stopTracing();
    results.scrollTrace = traceSummary(TRACE);
  }
  results.domNodesDriveEnd = await page.evaluate(() => document.getElementsByTagName("*").length);

  // --- local folder of BIG files, the filter typed letter by letter
  const local = tempDir("tessavon-ui-bench-local-");
  for (let i = 1; i <= BIG; i += 1) fs.writeFileSync(path.join(local, `ảnh ${i}.jpg`), "");
  const localPane = tabHost(page, "Tải lên").locator("section.pane-panel:not(.drive-pane)");
  s.shell.dialogAnswer = local;
  await localPane.getByRole("button", { name: "Mở thư mục khác" }).click();
  await localPane.locator(".filter-meta", { hasText: `${BIG} mục` }).waitFor({ timeout: 120000 });
  results.domNodesLocal = await page.evaluate(() => document.getElementsByTagName("*").length);
  const filter = localPane.locator(".filter-input");
  await filter.focus();
  await page.evaluate(() => {
    // A letter's input to the second frame after it: the frame that shows the
    // result has been produced. (Letters with accents come as text input with
    // no key event, so the input event is what is timed.)
    window.__keyTimes = [];
    document.addEventListener(
      "input",
      () => {
        const start = performance.now();
        requestAnimationFrame(() =>
          requestAnimationFrame(() => window.__keyTimes.push(performance.now() - start)),
        );
      },
      true,
    );
  });
  const typed = "ảnh 12345";
  for (let i = 0; i < typed.length; i += 1) {
    await page.keyboard.type(typed[i]);
    await page.waitForFunction((n) => window.__keyTimes.length >= n, i + 1);
  }
  const keys = await page.evaluate(() => window.__keyTimes.slice());
  results.filterPerKeyMs = { each: keys.map((k) => Math.round(k)), max: Math.max(...keys) };
  for (let i = 0; i < 9; i += 1) await page.keyboard.press("Backspace");
}

// --- CPU with uploads queued and held at the server
async function cpu() {
  const files = tempDir("tessavon-ui-bench-files-");
  await page.locator(".nav-item .nav-label", { hasText: /^Trang chủ$/ }).click();
  await page.locator('.tab-host[data-tab="transfers"] .transfer-queue-layout').waitFor();
  await server.holdUploads(0);
  const bridgePid = bridgeRef.current.child?.pid;
  results.cpu = {};
  let made = 0;
  // The floor: the same page with an empty queue.
  {
    const chromium = childrenOf(process.pid).filter(isChromium);
    results.cpu[0] = await cpuOver(QUIET_MS, {
      renderer: chromium.filter(isRenderer),
      chromium,
      bridge: bridgePid ? [bridgePid] : [],
    });
  }
  for (const count of [100, 2000]) {
    const paths = sparseUploadFiles(files, made, count);
    made = Math.max(made, count);
    const answer = await bridgeRef.current.call("enqueue_uploads", { paths, driveParentId: "root" });
    if (!("ok" in answer)) throw new Error(JSON.stringify(answer));
    await page.locator(".filter-shown", { hasText: `/ ${count} tác vụ` }).waitFor({ timeout: 120000 });
    // Every upload slot (8 by default) holds its first chunk at the server:
    // the queue no longer moves.
    await server.uploadsHeld(Math.min(count, 8));
    // Let the enqueue settle, then watch a quiet window.
    await new Promise((r) => setTimeout(r, SETTLE_MS));
    const chromium = childrenOf(process.pid).filter(isChromium);
    // The events the bridge sent during the window, by name.
    const events = {};
    const count1 = (name) => (events[name] = (events[name] ?? 0) + 1);
    bridgeRef.current.listeners.add(count1);
    results.cpu[count] = await cpuOver(QUIET_MS, {
      renderer: chromium.filter(isRenderer),
      chromium,
      bridge: bridgePid ? [bridgePid] : [],
    });
    bridgeRef.current.listeners.delete(count1);
    results.cpu[count].events = events;
  }
  await server.releaseUploads();
}

// --- the Drive folder of BIG files left open while the page refreshes it
async function openFolder() {
  const pane = tabHost(page, "Tải lên").locator(".drive-pane");
  await pane.getByRole("button", { name: "Kho lớn", exact: true }).click();
  await pane.locator(".filter-meta", { hasText: `${BIG} mục` }).waitFor({ timeout: 120000 });
  await page.mouse.move(0, VIEWPORT.height - 1);
  await page.evaluate(() => {
    window.__longFrames = [];
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longFrames.push(e.duration);
    }).observe({ type: "long-animation-frame" });
    // Tasks over 50 ms on the page's thread, whether or not a frame was due.
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push(e.duration);
    }).observe({ type: "longtask" });
  });
  const bigId = (await server.driveState()).items.find((i) => i.name === "Kho lớn").id;
  const bridgePid = bridgeRef.current.child?.pid;
  const measureWindow = async (name, during) => {
    const calls = { ...shell.calls };
    await page.evaluate(() => {
      window.__longFrames.length = 0;
      window.__longTasks.length = 0;
    });
    const chromium = childrenOf(process.pid).filter(isChromium);
    const measured = cpuOver(OPEN_MS, {
      renderer: chromium.filter(isRenderer),
      chromium,
      bridge: bridgePid ? [bridgePid] : [],
    });
    if (during) await during();
    const cpu = await measured;
    const frames = await page.evaluate(() => window.__longFrames.slice());
    const tasks = await page.evaluate(() => window.__longTasks.slice());
    const asked = (cmd) => (shell.calls[cmd] ?? 0) - (calls[cmd] ?? 0);
    results.open[name] = {
      cpu,
      listings: asked("list_drive_files"),
      feedReads: asked("list_drive_changes"),
      framesOver50: frames.length,
      longestFrameMs: frames.length ? Math.max(...frames) : 0,
      tasksOver50: tasks.length,
      longestTaskMs: tasks.length ? Math.max(...tasks) : 0,
      load: fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" "),
    };
  };
  results.open = { windowMs: OPEN_MS };
  // The first refresh in a folder lists it whole (it takes the feed's token).
  await new Promise((r) => setTimeout(r, 21000));
  await measureWindow("quiet");
  await measureWindow("oneFileAdded", async () => {
    await new Promise((r) => setTimeout(r, 5000));
    await server.seed({ items: [{ name: "tệp mới.txt", parent: bigId, content: "y" }] });
  });
  const state = await server.driveState();
  const idOf = (n) => state.items.find((i) => i.name === n).id;
  await measureWindow("addedRenamedDeleted", async () => {
    await new Promise((r) => setTimeout(r, 5000));
    await server.seed({ items: [{ name: "tệp mới 2.txt", parent: bigId, content: "y" }] });
    await server.changeOnDrive({ id: idOf("tệp 2.txt"), name: "tệp 2 đổi tên.txt" });
    await server.changeOnDrive({ id: idOf("tệp 3.txt"), remove: true });
  });
}
