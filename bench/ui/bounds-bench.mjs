// What bounds the bridge's and the page's memory with large answers. It
// reports, never judges:
//   - previews: PREVIEWS (60) image previews asked at once through the real
//     tessavon-bridge, each a JPEG of about 13.5 MiB and 7,000 px, once read
//     as they come and once with the reader stalled for a few seconds (the
//     answers then wait to be written): the bridge's peak resident memory;
//   - lists: TASKS (200,000) transfer tasks in the queue and a local folder of
//     ENTRIES (300,000) files, walked page by page through the bridge (the
//     longest answer line, the time, the bridge's peak), then shown in the
//     built page in Debian's chromium (the renderer's peak and JS heap).
// Run from the source tree after a build, through scripts/with-test-session:
//   node bench/ui/bounds-bench.mjs build
// BOUNDS_PARTS=previews or lists runs one half.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import process from "node:process";
import { childrenOf, commandLine } from "./proc.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
process.env.TESSAVON_BRIDGE ??= path.join(buildDir, "tessavon-bridge");
process.env.TESSAVON_BROWSER_SERVER ??= path.join(buildDir, "tests/browser/tessavon-browser-test-server");
process.env.TESSAVON_UI_DIST ??= path.join(buildDir, "ui-test-dist");
process.env.TESSAVON_UI_DIR ??= path.join(root, "ui");
process.env.CHROMIUM ??= "/usr/bin/chromium";

const { Bridge, startServer, tempDir } = await import("../../tests/browser/harness.mjs");
const { startDriveSession, signInFromDriveTab, tabHost, EMAIL } = await import("../../tests/browser/drive_common.mjs");

const PARTS = (process.env.BOUNDS_PARTS ?? "previews,lists").split(",");
const PREVIEWS = Number(process.env.BOUNDS_PREVIEWS ?? 60);
const TASKS = Number(process.env.BOUNDS_TASKS ?? 200000);
const ENTRIES = Number(process.env.BOUNDS_ENTRIES ?? 300000);
const PAGE = 5000;
const MiB = 1048576;

const results = { date: new Date().toISOString(), previews: PREVIEWS, tasks: TASKS, entries: ENTRIES };

/** VmHWM and VmRSS of a process in MiB (0 once it is gone). */
function memoryOf(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    const kib = (key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
    return { peakMiB: kib("VmHWM") / 1024, rssMiB: kib("VmRSS") / 1024 };
  } catch {
    return { peakMiB: 0, rssMiB: 0 };
  }
}

/** Samples the resident memory of `pid` every 20 ms until stop(); the largest seen. */
function sampler(pid) {
  let most = 0;
  const timer = setInterval(() => (most = Math.max(most, memoryOf(pid).rssMiB)), 20);
  return { stop: () => (clearInterval(timer), most) };
}

const round = (x) => Math.round(x * 10) / 10;

async function signIn(bridge, server) {
  await bridge.call("save_oauth_config", { clientId: "browser-test-client.apps.googleusercontent.com", clientSecret: "browser-test-secret" });
  await server.queueAccount({ email: EMAIL, name: "An" });
  const signed = await bridge.call("start_oauth_login", {});
  if (!signed.ok) throw new Error(`sign-in: ${JSON.stringify(signed)}`);
}

async function previews() {
  // One noisy JPEG of 7000 x 4700 px and about 13.5 MiB, the same bytes for every file.
  // BOUNDS_PICTURE names one made before (ImageMagick takes a minute or two).
  let picture = process.env.BOUNDS_PICTURE;
  if (!picture) {
    picture = path.join(tempDir("tessavon-bounds-pictures-"), "photo.jpg");
    execFileSync("convert", ["-size", "7000x4700", "gradient:red-blue", "-attenuate", "1.2", "+noise", "Gaussian",
      "-sampling-factor", "4:2:0", "-quality", "90", picture]);
  }
  const size = fs.statSync(picture).size;
  results.pictureBytes = size;
  results.pictureMiB = round(size / MiB);
  if (size > 15728640) throw new Error(`the picture is ${size} bytes, over the 15 MiB preview limit`);
  const server = await startServer();
  const items = [];
  for (let i = 0; i < PREVIEWS; i += 1) items.push({ ref: `p${i}`, name: `ảnh ${i}.jpg`, mimeType: "image/jpeg", contentFile: picture });
  const ids = await server.seed({ items });
  const runs = [];
  try {
    for (const stall of [0, 5000]) {
      const bridge = await new Bridge(server, tempDir("tessavon-bounds-previews-")).start();
      try {
        await signIn(bridge, server);
        const pid = bridge.child.pid;
        const watch = sampler(pid);
        const t0 = Date.now();
        if (stall) bridge.child.stdout.pause();
        const calls = Object.values(ids).map((fileId) =>
          bridge.call("get_drive_image_preview", { fileId, thumbnailLink: null, mimeType: "image/jpeg", size }),
        );
        if (stall) setTimeout(() => bridge.child.stdout.resume(), stall);
        const answers = await Promise.all(calls);
        const wallMs = Date.now() - t0;
        const failed = answers.filter((a) => !a.ok);
        if (failed.length) throw new Error(`${failed.length} previews failed: ${JSON.stringify(failed[0]).slice(0, 300)}`);
        const answerMiB = Math.max(...answers.map((a) => a.ok.length)) / MiB;
        runs.push({
          readerStalledMs: stall,
          wallMs,
          sampledPeakRssMiB: round(watch.stop()),
          vmHwmMiB: round(memoryOf(pid).peakMiB),
          largestAnswerMiB: round(answerMiB),
        });
      } finally {
        await bridge.stop();
      }
    }
  } finally {
    await server.stop();
  }
  results.previewRuns = runs;
}

/** A folder of `count` empty files. */
function bigFolder(count) {
  const dir = tempDir("tessavon-bounds-local-");
  for (let i = 1; i <= count; i += 1) fs.writeFileSync(path.join(dir, `ảnh ${String(i).padStart(6, "0")}.jpg`), "");
  return dir;
}

/** `count` finished upload rows in the bridge's database. */
function seedTasks(dataDir, count) {
  const db = path.join(dataDir, "com.tessavon.desktop", "tessavon.sqlite3");
  const file = fs.existsSync(db) ? db : execFileSync("find", [dataDir, "-name", "tessavon.sqlite3"]).toString().trim();
  const sql = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
INSERT INTO transfers (id, direction, status, file_name, local_path, drive_file_id, drive_parent_id,
  mime_type, md5_checksum, total_bytes, transferred_bytes, protocol, active_streams, chunk_size_bytes,
  resumable_uri, error_message, created_at, updated_at)
SELECT printf('%08x-0000-4000-8000-%012x', i, i), 'upload', 'completed',
  printf('ảnh %06d.jpg', i), printf('/home/an/Ảnh/chuyến đi/ảnh %06d.jpg', i),
  printf('1AbCdEfGhIjKlMnOpQrStUvWxYz%06d', i), 'root', 'image/jpeg',
  printf('%032x', i), 2500000, 2500000, 'H2', 1, 16777216, NULL, NULL,
  1765000000000 + i, 1765000000000 + i
FROM n;`;
  execFileSync("sqlite3", [file], { input: sql });
}

/** Every page of `cmd` through the bridge: pages, items, the longest line, the time. */
async function walk(bridge, cmd, args, itemsKey) {
  let cursor = null;
  let pages = 0;
  let items = 0;
  let longest = 0;
  const t0 = Date.now();
  do {
    const answer = await bridge.call(cmd, { ...args, cursor, limit: PAGE });
    if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer.err)}`);
    longest = Math.max(longest, JSON.stringify(answer.ok).length + 40);
    items += answer.ok[itemsKey].length;
    pages += 1;
    cursor = answer.ok.nextCursor;
  } while (cursor !== null);
  return { pages, items, longestLineMiB: round(longest / MiB), wallMs: Date.now() - t0 };
}

function rendererOf(browserPid) {
  return childrenOf(browserPid).filter((pid) => commandLine(pid).includes("--type=renderer"));
}

async function lists() {
  const folder = bigFolder(ENTRIES);
  const s = await startDriveSession("tessavon-bounds-lists-", { items: [] });
  const { page, server, bridgeRef, dataDir } = s;
  try {
    await page.setViewportSize({ width: 1220, height: 790 });
    await signInFromDriveTab(page, server);
    // The queue: rows written while no bridge runs, then a bridge that restores them.
    await bridgeRef.current.stop();
    seedTasks(dataDir, TASKS);
    bridgeRef.current = await new Bridge(server, dataDir).start();
    const bridgePid = bridgeRef.current.child.pid;
    results.bridgeAfterRestoreMiB = round(memoryOf(bridgePid).rssMiB);
    results.queueThroughBridge = await walk(bridgeRef.current, "list_transfers", {}, "tasks");
    results.localThroughBridge = await walk(bridgeRef.current, "list_local_files", { path: folder, showHidden: false }, "entries");

    // The page: reloaded against the full queue, then the local pane opened on the folder.
    const browserPid = page.context().browser().process?.()?.pid;
    const t0 = Date.now();
    await page.reload();
    await page.getByRole("button", { name: "Tải lên", exact: true }).first().waitFor({ timeout: 120000 });
    const calls = () => s.shell.calls.list_transfers ?? 0;
    const pagesWanted = Math.ceil(TASKS / PAGE) + 1;
    for (let waited = 0; calls() < pagesWanted && waited < 600000; waited += 100) await new Promise((r) => setTimeout(r, 100));
    results.queueInPageMs = Date.now() - t0;
    results.jsHeapMiBQueue = round(await page.evaluate(() => (performance.memory?.usedJSHeapSize ?? 0) / 1048576));
    await page.getByRole("button", { name: "Tải lên", exact: true }).first().click();
    const localPane = tabHost(page, "Tải lên").locator("section.pane-panel:not(.drive-pane)");
    s.shell.dialogAnswer = folder;
    const t1 = Date.now();
    await localPane.getByRole("button", { name: "Mở thư mục khác" }).click();
    await localPane.locator(".filter-meta", { hasText: `${ENTRIES.toLocaleString("vi-VN")} mục` }).or(localPane.locator(".filter-meta", { hasText: `${ENTRIES} mục` })).first().waitFor({ timeout: 600000 });
    results.localInPageMs = Date.now() - t1;
    results.jsHeapMiBLocal = round(await page.evaluate(() => (performance.memory?.usedJSHeapSize ?? 0) / 1048576));
    results.rowsInPage = await localPane.locator("[data-index]").count();
    results.bridgePeakMiB = round(memoryOf(bridgePid).peakMiB);
    if (browserPid) results.rendererPeakMiB = rendererOf(browserPid).map((pid) => round(memoryOf(pid).peakMiB));
  } finally {
    await s.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

if (PARTS.includes("previews")) await previews();
if (PARTS.includes("lists")) await lists();
console.log(JSON.stringify(results, null, 2));
