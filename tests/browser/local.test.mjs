// The local pane on the Drive tab: roots, breadcrumb, the folder picker, a
// new folder, hidden files, filter, sorts, the grid of tiles, the image
// preview, uploads, a ZIP of a selection and a folder sync into Drive của tôi,
// all against real temporary folders and the real back end.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, nextFrame, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page, shell, root;

const pane = () => page.locator("section.pane-panel:not(.drive-pane)");
const rows = () => pane().locator(".local-table tbody tr");
const stored = (key) => page.evaluate((k) => localStorage.getItem(k), key);
// A day as the page writes it: "07/05/2024", in local time.
const dayText = (ms) => {
  const d = new Date(ms);
  return [d.getDate(), d.getMonth() + 1].map((n) => String(n).padStart(2, "0")).join("/") + "/" + d.getFullYear();
};

async function pngOf(width, height, colour) {
  const base64 = await page.evaluate(
    async ([w, h, c]) => {
      const canvas = new OffscreenCanvas(w, h);
      const g = canvas.getContext("2d");
      g.fillStyle = c;
      g.fillRect(0, 0, w, h);
      g.fillStyle = "#fbbf24";
      g.fillRect(w / 4, h / 4, w / 2, h / 2);
      const blob = await canvas.convertToBlob({ type: "image/png" });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let s = "";
      for (const b of bytes) s += String.fromCharCode(b);
      return btoa(s);
    },
    [width, height, colour],
  );
  return Buffer.from(base64, "base64");
}

/** The names of the rows shown in the list, in order. */
async function rowNames() {
  return pane()
    .locator(".local-table tbody tr .local-name-cell")
    .evaluateAll((cells) => cells.map((c) => c.textContent.trim()));
}

async function waitRows(expected) {
  await page.waitForFunction(
    (want) =>
      JSON.stringify(
        Array.from(document.querySelectorAll("section.pane-panel .local-table tbody tr .local-name-cell")).map((c) =>
          c.textContent.trim(),
        ),
      ) === JSON.stringify(want),
    expected,
    { timeout: 15000 },
  );
}

async function crumbs() {
  return pane().locator(".local-crumb-btn").evaluateAll((b) => b.map((x) => x.textContent));
}

async function shots(name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const width of [1220, 860]) {
      await page.setViewportSize({ width, height: 790 });
      await nextFrame(page);
      await screenshot(page, `local-${name}-${scheme}-${width}`);
    }
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.setViewportSize({ width: 1220, height: 790 });
}

async function openRoot() {
  shell.dialogAnswer = root;
  await pane().getByRole("button", { name: "Mở thư mục khác" }).click();
  await pane().locator(".local-crumb-btn[aria-current=location]", { hasText: path.basename(root) }).waitFor();
}

async function waitForTransfers(count, predicate = () => true) {
  for (let i = 0; i < 300; i += 1) {
    const tasks = (await bridgeRef.current.call("list_transfers")).ok.tasks.filter(predicate);
    if (tasks.length >= count && tasks.every((t) => ["completed", "skipped"].includes(t.status))) return tasks;
    if (tasks.some((t) => t.status === "failed")) throw new Error(JSON.stringify(tasks));
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("transfers did not finish");
}

before(async () => {
  // An empty home folder of the test's own: the pane opens there first.
  process.env.HOME = tempDir("tessavon-local-home-");
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-local-data-")).start() };
  browser = await launchBrowser();
  ({ page, shell } = await openPage(browser, site, bridgeRef, { clock: true }));

  // The folders the pane browses.
  root = tempDir("tessavon-local-");
  fs.mkdirSync(path.join(root, "Ảnh"));
  fs.mkdirSync(path.join(root, "Tài liệu"));
  fs.writeFileSync(path.join(root, "Ảnh", "bãi biển.png"), await pngOf(900, 600, "#0369a1"));
  fs.writeFileSync(path.join(root, "Ảnh", "núi.png"), await pngOf(400, 700, "#15803d"));
  fs.writeFileSync(path.join(root, "Ảnh", "ghi chú.txt"), "ảnh chụp tháng 5");
  // Over the 15 MiB preview limit: a glyph, never a request.
  fs.writeFileSync(path.join(root, "Ảnh", "rất lớn.png"), Buffer.alloc(15_728_641, 1));
  fs.writeFileSync(path.join(root, "Tài liệu", "report.final.pdf"), "%PDF-1.4 bản báo cáo");
  fs.writeFileSync(path.join(root, "Tài liệu", "số liệu.csv"), "a,b\n1,2\n");
  fs.writeFileSync(path.join(root, "b10.txt"), "x".repeat(10));
  fs.writeFileSync(path.join(root, "B2.txt"), "x".repeat(2000));
  fs.writeFileSync(path.join(root, "clip.ts"), "x".repeat(300));
  fs.writeFileSync(path.join(root, ".bí mật"), "ẩn");
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

test("signed in, the Drive tab shows the local pane at the home folder", async () => {
  await page.locator(".signin-banner .btn-google").click();
  const dialog = page.locator("#oauth-setup-dialog");
  await dialog.waitFor({ state: "visible" });
  await page.fill("#oauth-client-id", CLIENT_ID);
  await page.fill("#oauth-client-secret", CLIENT_SECRET);
  await dialog.getByRole("button", { name: "Lưu cấu hình riêng" }).click();
  await server.queueAccount({ email: "an@example.com", name: "An Nguyễn", limit: "16106127360", usage: "0" });
  await dialog.locator(".btn-google").click();
  await dialog.waitFor({ state: "hidden", timeout: 30000 });

  await page.locator(".nav-item", { hasText: "Tải lên" }).click();
  await pane().waitFor();
  assert.equal(await pane().getAttribute("aria-label"), "Trình duyệt máy tính");
  assert.match(await pane().locator(".pane-title").innerText(), /Máy tính của tôi/);
  const home = process.env.HOME;
  await pane().locator(".local-root-chip.active").waitFor();
  const chips = await pane().locator(".local-root-chip").evaluateAll((c) => c.map((x) => [x.textContent, x.title, x.classList.contains("active")]));
  assert.deepEqual(chips[0], ["Home", home, true]);
  assert.ok(chips.some(([label, title]) => label === "/" && title === "/"), JSON.stringify(chips));
  assert.deepEqual(await crumbs(), ["/", ...home.split("/").filter(Boolean)]);
  assert.equal(await pane().locator(".local-crumb-btn").last().getAttribute("aria-current"), "location");
  await rows().filter({ hasText: "Thư mục này đang trống." }).waitFor();
  assert.equal(await pane().locator(".filter-meta").innerText(), "0 mục");
  assert.equal(await stored("tessavon-local-path"), home);
  // Nothing selected: the three actions wait for a selection.
  assert.equal(await pane().getByRole("button", { name: "Tải lên Drive (0)" }).isDisabled(), true);
  assert.equal(await pane().getByRole("button", { name: "Nén và tải lên (0)" }).isDisabled(), true);
  assert.equal(await stored("tessavon-local-view-mode"), "list");
  await shots("home");
});

test("another folder opens through the picker; folders first, breadcrumb and up button move around", async () => {
  await openRoot();
  const call = shell.dialogCalls.at(-1);
  assert.equal(call.directory, true);
  assert.equal(call.multiple, false);
  assert.equal(call.title, "Chọn thư mục trên máy tính");
  assert.equal(call.defaultPath, process.env.HOME);
  await waitRows(["Ảnh", "Tài liệu", "B2.txt", "b10.txt", "clip.ts"]);
  assert.equal(await stored("tessavon-local-path"), root);
  assert.equal(await pane().locator(".local-root-chip.active").count(), 0);
  // A file's name shows its stem and its extension apart.
  const file = pane().locator(".local-table tbody tr", { hasText: "clip.ts" }).locator(".filename");
  assert.equal(await file.getAttribute("title"), "clip.ts");
  assert.equal(await file.locator(".filename-ext").innerText(), ".ts");
  assert.equal(await pane().locator(".local-table tbody tr", { hasText: "Tài liệu" }).locator(".local-col-size").innerText(), "—");
  assert.equal(await pane().locator(".local-table tbody tr", { hasText: "B2.txt" }).locator(".local-col-size").innerText(), "2.0 KB");
  assert.equal(
    await pane().getByRole("button", { name: "Tải clip.ts lên Drive" }).getAttribute("title"),
    'Tải "clip.ts" lên "Drive của tôi"',
  );

  await pane().getByRole("button", { name: "Ảnh", exact: true }).click();
  await waitRows(["bãi biển.png", "ghi chú.txt", "núi.png", "rất lớn.png"]);
  assert.deepEqual((await crumbs()).slice(-2), [path.basename(root), "Ảnh"]);
  await pane().getByRole("button", { name: "Lên thư mục cha" }).click();
  await waitRows(["Ảnh", "Tài liệu", "B2.txt", "b10.txt", "clip.ts"]);

  // The first crumb is the file system's root, where there is no parent.
  await pane().locator(".local-crumb-btn").first().click();
  await pane().locator(".local-crumb-btn[aria-current=location]", { hasText: "/" }).waitFor();
  await page.waitForFunction(() => document.querySelector("section.pane-panel [aria-label='Lên thư mục cha']").disabled);
  assert.equal(await pane().locator(".local-root-chip.active").innerText(), "/");
  await pane().locator(".local-root-chip", { hasText: "Home" }).click();
  await pane().locator(".local-root-chip.active", { hasText: "Home" }).waitFor();
  await openRoot();
});

test("copying the path says so for a moment", async () => {
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(site.url).origin });
  const copy = pane().getByRole("button", { name: "Sao chép đường dẫn" });
  assert.equal(await copy.getAttribute("title"), "Sao chép đường dẫn hiện tại");
  await copy.click();
  await page.waitForFunction(() => document.querySelector("section.pane-panel [aria-label='Sao chép đường dẫn']").title === "Đã sao chép đường dẫn");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), root);
  await page.waitForFunction(
    () => document.querySelector("section.pane-panel [aria-label='Sao chép đường dẫn']").title === "Sao chép đường dẫn hiện tại",
    null,
    { timeout: 4000 },
  );
});

test("hidden files show and hide again, clearing the selection", async () => {
  await pane().getByRole("checkbox", { name: "Chọn clip.ts" }).check();
  assert.equal(await pane().getByRole("button", { name: "Tải lên Drive (1)" }).isDisabled(), false);
  await pane().getByRole("button", { name: "Hiện tệp ẩn" }).click();
  await waitRows(["Ảnh", "Tài liệu", ".bí mật", "B2.txt", "b10.txt", "clip.ts"]);
  assert.equal(await pane().locator(".local-table tbody tr.selected").count(), 0);
  await pane().getByRole("button", { name: "Tải lên Drive (0)" }).waitFor();
  assert.equal(await pane().getByRole("button", { name: "Ẩn tệp ẩn" }).getAttribute("title"), "Ẩn tệp bắt đầu bằng dấu chấm");
  await pane().getByRole("button", { name: "Ẩn tệp ẩn" }).click();
  await waitRows(["Ảnh", "Tài liệu", "B2.txt", "b10.txt", "clip.ts"]);
});

test("a new folder: a refused name keeps the dialog open, a good one is created and listed", async () => {
  await pane().getByRole("button", { name: "Tạo thư mục mới trên máy" }).click();
  const dialog = page.locator("dialog.local-dialog", { hasText: "Tạo thư mục mới trên máy tính" });
  await dialog.waitFor({ state: "visible" });
  assert.equal(await page.evaluate(() => document.activeElement?.id), "new-local-folder-input");
  assert.equal(await dialog.locator("#new-local-folder-input").getAttribute("placeholder"), "Ví dụ: Tai_ve_Drive");
  // A blank name does nothing.
  await dialog.getByRole("button", { name: "Tạo thư mục" }).click();
  assert.equal(await dialog.evaluate((d) => d.open), true);
  await page.fill("#new-local-folder-input", "tháng 5?");
  await dialog.getByRole("button", { name: "Tạo thư mục" }).click();
  // The refusal shows inside the dialog, not behind it in the pane.
  await dialog.locator(".error-banner", { hasText: "Tên thư mục máy tính không hợp lệ" }).waitFor();
  assert.equal(await pane().locator(".error-banner:not(dialog .error-banner)").count(), 0);
  assert.equal(await dialog.evaluate((d) => d.open), true);
  await shots("new-folder-refused");
  await page.fill("#new-local-folder-input", "  Tải về  ");
  await dialog.getByRole("button", { name: "Tạo thư mục" }).click();
  await dialog.waitFor({ state: "hidden" });
  await waitRows(["Ảnh", "Tài liệu", "Tải về", "B2.txt", "b10.txt", "clip.ts"]);
  assert.equal(fs.statSync(path.join(root, "Tải về")).isDirectory(), true);
  assert.equal(await pane().locator(".error-banner").count(), 0);
  // Escape closes it too, and the name typed last time is gone.
  await pane().getByRole("button", { name: "Tạo thư mục mới trên máy" }).click();
  await dialog.waitFor({ state: "visible" });
  assert.equal(await page.inputValue("#new-local-folder-input"), "");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
});

test("quick filter, sort select, sort headers and the count", async () => {
  const filter = pane().getByRole("searchbox", { name: "Lọc nhanh tệp trên máy tính" });
  await filter.fill(" TXT ");
  await waitRows(["B2.txt", "b10.txt"]);
  assert.equal(await pane().locator(".filter-meta").innerText(), "2 mục");
  await filter.fill("không có gì");
  await rows().filter({ hasText: "Không có tệp nào khớp bộ lọc." }).waitFor();
  await filter.fill("");

  const select = pane().getByRole("combobox", { name: "Sắp xếp tệp trên máy tính" });
  await select.selectOption("size:descending");
  await waitRows(["Ảnh", "Tài liệu", "Tải về", "B2.txt", "clip.ts", "b10.txt"]);
  assert.equal(await pane().locator("th[aria-sort]").innerText(), "Kích thước");
  assert.equal(await pane().locator("th[aria-sort]").getAttribute("aria-sort"), "descending");
  await pane().getByRole("button", { name: "Kích thước" }).click();
  await waitRows(["Ảnh", "Tài liệu", "Tải về", "b10.txt", "clip.ts", "B2.txt"]);
  assert.equal(await select.inputValue(), "size:ascending");
  await pane().getByRole("button", { name: "Tên tệp / Thư mục" }).click();
  assert.equal(await select.inputValue(), "name:ascending");
  await pane().getByRole("button", { name: "Tên tệp / Thư mục" }).click();
  await waitRows(["Tải về", "Tài liệu", "Ảnh", "clip.ts", "b10.txt", "B2.txt"]);
  await select.selectOption("name:ascending");
  await waitRows(["Ảnh", "Tài liệu", "Tải về", "B2.txt", "b10.txt", "clip.ts"]);
  await shots("list");
});

test("select-all only touches what the filter shows, and only shown entries are uploaded", async () => {
  await pane().getByRole("checkbox", { name: "Chọn clip.ts" }).check();
  const filter = pane().getByRole("searchbox", { name: "Lọc nhanh tệp trên máy tính" });
  await filter.fill("txt");
  const all = pane().getByRole("checkbox", { name: "Chọn tất cả tệp máy tính" });
  await all.check();
  await pane().getByRole("button", { name: "Tải lên Drive (3)" }).waitFor();
  await all.uncheck();
  await pane().getByRole("button", { name: "Tải lên Drive (1)" }).waitFor();
  await all.check();
  // clip.ts is selected but filtered out: it is not sent.
  await pane().getByRole("button", { name: "Tải lên Drive (3)" }).click();
  await page.locator(".toast-item.is-success", { hasText: 'Đã thêm 2 mục vào hàng đợi tải lên "Drive của tôi"' }).waitFor();
  await page.locator(".nav-item", { hasText: "Tải lên" }).click(); // queuing opens the transfers tab
  await pane().getByRole("button", { name: "Tải lên Drive (0)" }).waitFor();
  const tasks = await waitForTransfers(2, (t) => t.direction === "upload");
  assert.deepEqual(tasks.map((t) => t.fileName).sort(), ["B2.txt", "b10.txt"]);
  assert.ok(tasks.every((t) => t.driveParentId === "root"));
  const drive = await server.driveState();
  assert.deepEqual(drive.items.filter((i) => i.name.endsWith(".txt")).map((i) => i.name).sort(), ["B2.txt", "b10.txt"]);
  await filter.fill("");
});

test("the grid shows tiles with badges, glyphs and thumbnails", async () => {
  await pane().getByRole("button", { name: "Dạng thẻ" }).click();
  assert.equal(await stored("tessavon-local-view-mode"), "grid");
  assert.equal(await pane().getByRole("button", { name: "Dạng thẻ" }).getAttribute("aria-pressed"), "true");
  await pane().locator(".drive-card").first().waitFor();
  const card = (name) => pane().locator(".drive-card", { has: page.getByRole("checkbox", { name: `Chọn ${name}` }) });
  assert.equal(await card("Ảnh").locator(".drive-card-badge").innerText(), "Thư mục");
  assert.equal(await card("Ảnh").locator(".drive-card-meta").innerText(), "Thư mục • " + dayText(fs.statSync(path.join(root, "Ảnh")).mtimeMs));
  assert.equal(await card("clip.ts").locator(".drive-card-badge").innerText(), "TS");
  assert.equal(await card("clip.ts").locator(".drive-card-type-icon svg").getAttribute("data-glyph"), "film");
  assert.equal(await card("clip.ts").locator(".drive-card-media-static").count(), 1);
  assert.equal(await card("B2.txt").locator(".drive-card-preview").getAttribute("class"), "drive-card-preview tone-code");
  await card("B2.txt").getByRole("checkbox").check();
  assert.match(await card("B2.txt").getAttribute("class"), /\bselected\b/);
  await pane().getByRole("checkbox", { name: "Chọn tất cả" }).check();
  await pane().getByRole("button", { name: "Tải lên Drive (6)" }).waitFor();
  await pane().getByRole("checkbox", { name: "Chọn tất cả" }).uncheck();
  await pane().getByRole("button", { name: "Tải lên Drive (0)" }).waitFor();

  await pane().getByRole("button", { name: "Mở thư mục Ảnh" }).click();
  await card("núi.png").waitFor();
  await card("bãi biển.png").locator("img.drive-card-img").waitFor();
  const img = card("bãi biển.png").locator("img.drive-card-img");
  assert.equal(await img.getAttribute("alt"), "bãi biển.png");
  assert.match(await img.getAttribute("src"), /^data:image\//);
  // Reduced in the page to at most 360 px.
  await page.waitForFunction(() => {
    const i = document.querySelector("section.pane-panel img.drive-card-img[alt='bãi biển.png']");
    return i && i.complete && i.naturalWidth > 0;
  });
  assert.ok((await img.evaluate((i) => Math.max(i.naturalWidth, i.naturalHeight))) <= 360);
  const big = card("rất lớn.png");
  assert.equal(await big.locator("img").count(), 0);
  assert.equal(await big.locator(".drive-card-type-icon svg").getAttribute("data-glyph"), "image");
  assert.equal(await big.locator(".drive-card-badge").innerText(), "PNG");
  assert.equal(await big.locator(".thumb-skeleton").count(), 0);
  assert.equal(await big.locator(".drive-card-media-static").count(), 1);
  await card("núi.png").locator("img.drive-card-img").waitFor();
  await shots("grid-images");
});

test("an image opens in the preview and the arrow keys move through the pictures", async () => {
  await pane().getByRole("button", { name: "Xem trước ảnh bãi biển.png" }).click();
  const box = page.locator("dialog.lightbox-dialog");
  await box.waitFor({ state: "visible" });
  await box.locator("img.lightbox-img").waitFor();
  assert.equal(await box.locator("h1").innerText(), "bãi biển.png");
  const size = fs.statSync(path.join(root, "Ảnh", "bãi biển.png")).size;
  const sizeText = size < 1024 ? `${size} B` : `${(size / 1024).toFixed(size / 1024 >= 100 ? 0 : 1)} KB`;
  assert.equal(await box.locator(".lightbox-subtitle").innerText(), `${sizeText} • Ảnh 1 / 2`);
  assert.equal(await box.getByRole("button", { name: "Ảnh trước" }).count(), 0);
  assert.equal(await box.getByRole("button", { name: "Ảnh tiếp theo" }).count(), 1);
  await shots("preview");
  await page.keyboard.press("ArrowRight");
  await box.locator("h1", { hasText: "núi.png" }).waitFor();
  await box.locator("img.lightbox-img[alt='núi.png']").waitFor();
  assert.match(await box.locator(".lightbox-subtitle").innerText(), /• Ảnh 2 \/ 2$/);
  assert.equal(await box.getByRole("button", { name: "Ảnh tiếp theo" }).count(), 0);
  await box.getByRole("button", { name: "Ảnh trước" }).click();
  await box.locator("h1", { hasText: "bãi biển.png" }).waitFor();
  // Upload from the preview sends this picture only.
  await box.getByRole("button", { name: "Tải lên Drive" }).click();
  await page.locator(".toast-item.is-success", { hasText: 'Đã thêm 1 mục vào hàng đợi tải lên "Drive của tôi"' }).waitFor();
  await page.keyboard.press("Escape");
  await box.waitFor({ state: "hidden" });
  await page.locator(".nav-item", { hasText: "Tải lên" }).click(); // queuing opens the transfers tab
  const tasks = await waitForTransfers(1, (t) => t.fileName === "bãi biển.png");
  assert.equal(tasks[0].localPath, path.join(root, "Ảnh", "bãi biển.png"));
  await pane().getByRole("button", { name: "Danh sách" }).click();
  assert.equal(await stored("tessavon-local-view-mode"), "list");
  await pane().getByRole("button", { name: "Lên thư mục cha" }).click();
  await waitRows(["Ảnh", "Tài liệu", "Tải về", "B2.txt", "b10.txt", "clip.ts"]);
});

test("a ZIP of a selection: a refused name keeps the dialog, a good one is built, uploaded and kept here", async () => {
  await pane().getByRole("checkbox", { name: "Chọn Tài liệu" }).check();
  await pane().getByRole("checkbox", { name: "Chọn clip.ts" }).check();
  const zipButton = pane().getByRole("button", { name: "Nén và tải lên (2)" });
  assert.equal(await zipButton.getAttribute("title"), 'Nén 2 mục thành .zip rồi tải lên "Drive của tôi"');
  await zipButton.click();
  const dialog = page.locator("dialog.zip-dialog");
  await dialog.waitFor({ state: "visible" });
  assert.equal(await page.evaluate(() => document.activeElement?.id), "zip-archive-name-input");
  assert.equal(await page.inputValue("#zip-archive-name-input"), `${path.basename(root)}_2_muc.zip`);
  assert.equal(await dialog.locator(".dialog-desc").innerText(), "Gom 2 mục đã chọn thành 1 tệp .zip và tải thẳng vào thư mục Drive của tôi.");
  assert.deepEqual(await dialog.locator(".dialog-desc strong").allInnerTexts(), [".zip", "Drive của tôi"]);
  assert.deepEqual(
    await dialog.locator("#zip-level-select option").evaluateAll((o) => o.map((x) => x.value)),
    ["balanced", "store", "max"],
  );
  assert.equal(await page.inputValue("#zip-level-select"), "balanced");
  await shots("zip-dialog");

  await page.fill("#zip-archive-name-input", "   ");
  assert.equal(await dialog.getByRole("button", { name: "Nén và tải lên ngay" }).isDisabled(), true);
  await page.fill("#zip-archive-name-input", "tài liệu?.zip");
  await dialog.getByRole("button", { name: "Nén và tải lên ngay" }).click();
  await pane().locator(".error-banner", { hasText: "Tên file nén .zip không hợp lệ" }).waitFor();
  assert.equal(await dialog.evaluate((d) => d.open), true);

  await page.fill("#zip-archive-name-input", "  Gói tài liệu  ");
  await page.selectOption("#zip-level-select", "max");
  await dialog.locator(".delete-permanent-box input").check();
  const events = [];
  const stop = bridgeRef.current.onEvent((event, payload) => event === "zip:progress" && events.push(payload));
  await dialog.getByRole("button", { name: "Nén và tải lên ngay" }).click();
  await dialog.waitFor({ state: "hidden" });
  await pane().getByRole("button", { name: "Nén và tải lên (0)" }).waitFor();
  assert.equal(await pane().locator(".error-banner").count(), 0);

  // The progress reaches the transfers screen while the job runs.
  await page.locator(".nav-item", { hasText: "Trang chủ" }).click();
  await page.locator(".zip-progress-stack", { hasText: "Gói tài liệu.zip" }).waitFor();
  await shots("zip-progress");
  for (let i = 0; i < 200 && !events.some((e) => e.status === "completed"); i += 1) await new Promise((r) => setTimeout(r, 100));
  stop();
  const done = events.find((e) => e.status === "completed");
  assert.ok(done, JSON.stringify(events));
  assert.equal(done.archiveName, "Gói tài liệu.zip");
  assert.equal(done.keepLocalCopy, true);
  assert.equal(done.localDir, root);
  assert.equal(done.totalFiles, 3);

  // The kept archive lands in the open folder, which reloads itself.
  await page.locator(".nav-item", { hasText: "Tải lên" }).click();
  await waitRows(["Ảnh", "Tài liệu", "Tải về", "B2.txt", "b10.txt", "clip.ts", "Gói tài liệu.zip"]);
  assert.equal(fs.existsSync(path.join(root, "Gói tài liệu.zip")), true);
  await waitForTransfers(1, (t) => t.fileName === "Gói tài liệu.zip");
  const drive = await server.driveState();
  assert.ok(drive.items.some((i) => i.name === "Gói tài liệu.zip" && i.parents.length === 1), JSON.stringify(drive.items.map((i) => i.name)));
  // The level and the keep flag are kept for the next opening.
  await pane().getByRole("checkbox", { name: "Chọn b10.txt" }).check();
  await pane().getByRole("button", { name: "Nén và tải lên (1)" }).click();
  await dialog.waitFor({ state: "visible" });
  assert.equal(await page.inputValue("#zip-archive-name-input"), "b10.zip");
  assert.equal(await page.inputValue("#zip-level-select"), "max");
  assert.equal(await dialog.locator(".delete-permanent-box input").isChecked(), true);
  await dialog.getByRole("button", { name: "Hủy" }).click();
  await dialog.waitFor({ state: "hidden" });
  await pane().getByRole("checkbox", { name: "Chọn b10.txt" }).uncheck();
});

test("syncing the open folder brings Drive của tôi up to date, and a second sync finds nothing new", async () => {
  const sync = pane().getByRole("button", { name: "Đồng bộ", exact: true });
  assert.equal(await sync.getAttribute("title"), 'Đồng bộ 1 chiều thư mục hiện tại vào "Drive của tôi" (chỉ tải lên tệp mới hoặc đã thay đổi)');
  const before = (await bridgeRef.current.call("list_transfers")).ok.tasks.length;
  await sync.click();
  const toastItem = page.locator(".toast-item.is-success", { hasText: "Đồng bộ: đã thêm" });
  await toastItem.waitFor();
  await page.locator(".nav-item", { hasText: "Tải lên" }).click(); // queuing opens the transfers tab
  // Already on Drive with the same size: B2.txt, b10.txt, Gói tài liệu.zip. New: the rest.
  assert.equal(
    await toastItem.locator(".toast-message").innerText(),
    "Đồng bộ: đã thêm 7 tệp mới/thay đổi (bỏ qua 3 tệp trùng)",
  );
  const newTasks = () => bridgeRef.current.call("list_transfers").then((r) => r.ok.tasks.length - before);
  assert.equal(await newTasks(), 7);
  await waitForTransfers(7 + before);
  const drive = await server.driveState();
  const byName = (n) => drive.items.filter((i) => i.name === n && !i.trashed);
  assert.equal(byName("Ảnh").length, 1);
  assert.equal(byName("Tài liệu").length, 1);
  assert.equal(byName("Tải về").length, 1);
  const photos = byName("Ảnh")[0].id;
  assert.deepEqual(
    drive.items.filter((i) => i.parents.includes(photos)).map((i) => i.name).sort(),
    ["bãi biển.png", "ghi chú.txt", "núi.png", "rất lớn.png"].sort(),
  );
  await shots("synced");
  await sync.click();
  await page.locator(".toast-item.is-info", { hasText: "Thư mục đã khớp với Drive (bỏ qua 10 tệp trùng nhau)" }).waitFor();
  assert.equal(await newTasks(), 7);
});

test("a finished download refreshes the open folder even while a dialog is open", async () => {
  const content = "tải xuống";
  const ids = await server.seed({ items: [{ ref: "dl", name: "từ Drive.txt", content }] });
  await pane().getByRole("button", { name: "Tạo thư mục mới trên máy" }).click();
  const dialog = page.locator("dialog.local-dialog", { hasText: "Tạo thư mục mới trên máy tính" });
  await dialog.waitFor({ state: "visible" });
  const answer = await bridgeRef.current.call("enqueue_downloads", {
    items: [{ fileId: ids.dl, name: "từ Drive.txt", size: Buffer.byteLength(content), mimeType: "text/plain", isFolder: false, md5Checksum: null }],
    targetDir: root,
  });
  assert.ok(answer.ok, JSON.stringify(answer));
  const [task] = await waitForTransfers(1, (t) => t.direction === "download");
  assert.equal(task.status, "completed", JSON.stringify(task));
  assert.equal(fs.readFileSync(path.join(root, "từ Drive.txt"), "utf8"), content);
  await pane().locator(".local-table tbody tr", { hasText: "từ Drive.txt" }).waitFor({ timeout: 15000 });
  assert.equal(await dialog.evaluate((d) => d.open), true);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
});

test("the open folder refreshes itself, but not while a dialog is open; vanished entries leave the selection", async () => {
  await pane().getByRole("checkbox", { name: "Chọn clip.ts" }).check();
  const extra = path.join(root, "tự xuất hiện.txt");
  fs.writeFileSync(extra, "mới");
  await pane().locator(".local-table tbody tr", { hasText: "tự xuất hiện.txt" }).waitFor({ timeout: 8000 });
  await pane().getByRole("checkbox", { name: "Chọn tự xuất hiện.txt" }).check();
  await pane().getByRole("button", { name: "Tải lên Drive (2)" }).waitFor();

  await pane().getByRole("button", { name: "Tạo thư mục mới trên máy" }).click();
  const dialog = page.locator("dialog.local-dialog", { hasText: "Tạo thư mục mới trên máy tính" });
  await dialog.waitFor({ state: "visible" });
  fs.rmSync(extra);
  // Past the pane's refresh interval on the page's clock: its timer comes,
  // and with a dialog open it lists nothing.
  const listings = shell.calls.list_local_files ?? 0;
  await page.clock.runFor(6500);
  await shell.settled();
  assert.equal(shell.calls.list_local_files ?? 0, listings);
  assert.equal(await pane().locator(".local-table tbody tr", { hasText: "tự xuất hiện.txt" }).count(), 1);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  await pane().locator(".local-table tbody tr", { hasText: "tự xuất hiện.txt" }).waitFor({ state: "detached", timeout: 8000 });
  // The selection keeps what is still there.
  await pane().getByRole("button", { name: "Tải lên Drive (1)" }).waitFor();
  assert.equal(await pane().getByRole("checkbox", { name: "Chọn clip.ts" }).isChecked(), true);
  await pane().getByRole("checkbox", { name: "Chọn clip.ts" }).uncheck();
});

test("a folder of many entries keeps a window of rows and reaches its last by scrolling", async () => {
  const many = path.join(root, "Nhiều tệp");
  fs.mkdirSync(many);
  for (let i = 1; i <= 200; i += 1) fs.writeFileSync(path.join(many, `tệp ${i}.txt`), String(i));
  await pane().getByRole("button", { name: "Làm mới thư mục máy tính" }).click();
  await pane().getByRole("button", { name: "Nhiều tệp", exact: true }).click();
  await pane().locator(".filter-meta", { hasText: "200 mục" }).waitFor();
  const first = await rows().count();
  assert.ok(first > 5 && first < 60, `rows in the page: ${first}`);
  // Numeric order of the digit runs.
  assert.deepEqual((await rowNames()).slice(0, 3), ["tệp 1.txt", "tệp 2.txt", "tệp 3.txt"]);
  await pane().locator(".pane-table-wrap").evaluate((w) => {
    w.scrollTop = w.scrollHeight;
  });
  await pane().locator(".local-table tbody tr .local-name-cell", { hasText: "tệp 200.txt" }).waitFor();
  assert.equal((await rowNames()).at(-1), "tệp 200.txt");
  assert.ok((await rows().count()) < 60);
  await pane().getByRole("button", { name: "Lên thư mục cha" }).click();
  await pane().locator(".local-crumb-btn[aria-current=location]", { hasText: path.basename(root) }).waitFor();
});

test("a sync names the folders below its depth limit and the names that are not UTF-8", async () => {
  const odd = path.join(root, "Đồng bộ dở");
  let deep = odd;
  for (let depth = 1; depth <= 66; depth += 1) deep = path.join(deep, `c${depth}`);
  fs.mkdirSync(deep, { recursive: true });
  fs.writeFileSync(path.join(deep, "sâu.txt"), "quá sâu");
  // A name of bytes that are not UTF-8: shown readably, never uploaded.
  fs.writeFileSync(Buffer.concat([Buffer.from(`${odd}/tên`), Buffer.from([0xff]), Buffer.from(".txt")]), "x");
  await pane().getByRole("button", { name: "Làm mới thư mục máy tính" }).click();
  // The folder is past the rows in view: the quick filter brings it up.
  await pane().locator(".filter-input").fill("Đồng bộ dở");
  await pane().getByRole("button", { name: "Đồng bộ dở", exact: true }).click();
  await pane().locator(".local-crumb-btn[aria-current=location]", { hasText: "Đồng bộ dở" }).waitFor();
  assert.deepEqual((await rowNames()).sort(), ["c1", "tên\uFFFD.txt"].sort());
  const before = (await bridgeRef.current.call("list_transfers")).ok.tasks.length;
  await pane().getByRole("button", { name: "Đồng bộ", exact: true }).click();
  await page.locator(".toast-item.is-info", { hasText: "Không có tệp mới để tải lên (bỏ qua 0 tệp trùng nhau)" }).waitFor();
  let folder65 = odd;
  for (let depth = 1; depth <= 65; depth += 1) folder65 = path.join(folder65, `c${depth}`);
  await page.locator(".toast-item.is-error", { hasText: `Chưa đồng bộ 1 thư mục nằm sâu quá 64 cấp: ${folder65}` }).waitFor();
  await page
    .locator(".toast-item.is-error", {
      hasText: `Bỏ qua 1 mục có tên không phải UTF-8 hợp lệ (hãy đổi tên): ${odd}/tên\uFFFD.txt`,
    })
    .waitFor();
  await screenshot(page, "local-sync-left-alone");
  assert.equal((await bridgeRef.current.call("list_transfers")).ok.tasks.length, before);
  await pane().getByRole("button", { name: "Lên thư mục cha" }).click();
  await pane().locator(".local-crumb-btn[aria-current=location]", { hasText: path.basename(root) }).waitFor();
});

test("a sync that fails on Drive shows the failure in the pane", async () => {
  await server.fail("GET", "/drive/v3/files", 400, 1);
  await pane().getByRole("button", { name: "Đồng bộ", exact: true }).click();
  const banner = pane().locator(".error-banner");
  await banner.waitFor();
  assert.equal(await banner.locator(".error-summary").innerText(), "Google Drive từ chối yêu cầu này; hãy kiểm tra lại tệp rồi thử lại.");
  assert.match(await banner.locator(".error-detail code").textContent(), /\(400\).*Injected by the test/);
  await pane().getByRole("button", { name: "Đồng bộ", exact: true }).waitFor();
  assert.equal(await pane().getByRole("button", { name: "Đồng bộ", exact: true }).isDisabled(), false);
  await shots("sync-failed");
  // The next ordinary load clears it.
  await pane().getByRole("button", { name: "Làm mới thư mục máy tính" }).click();
  await banner.waitFor({ state: "detached" });
});

test("a stored folder that vanished opens the home folder without an error", async () => {
  const gone = path.join(root, "đã xóa");
  await page.evaluate((p) => localStorage.setItem("tessavon-local-path", p), gone);
  await page.reload();
  await page.locator(".nav-item[aria-current=page]", { hasText: "Tải lên" }).waitFor();
  await pane().locator(".local-root-chip.active", { hasText: "Home" }).waitFor();
  assert.equal(await pane().locator(".error-banner").count(), 0);
  assert.equal(await stored("tessavon-local-path"), gone);
  await openRoot();
  assert.equal(await stored("tessavon-local-path"), root);
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});
