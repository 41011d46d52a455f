// The interface at the window's widths as a person sees it: the split view
// at 960, 1220 and 1600 px in both themes (chips that do not overlap, the
// current folder in the breadcrumb, the row actions inside the pane, and how
// many characters of a long name show in each pane), the queue's rows apart
// from the first frame the queue is shown again, the dark theme's check
// boxes, dates, and an error read as one sentence with the technical text
// behind "Chi tiết".
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";
import { clickEachAway, nextFrame, screenshot, tempDir } from "./harness.mjs";
import { openTab, signInFromDriveTab, startDriveSession, tabHost, waitRows } from "./drive_common.mjs";

const LONG_FILE = "Báo cáo tài chính tổng hợp quý bốn năm 2026 bản cuối cùng.xlsx";
const LONG_LOCAL = "Một tài liệu có tên khá dài để xem cột tên.txt";
const LONG_FOLDER = "Hồ sơ dự án xây dựng nhà máy điện mặt trời";
const WIDTHS = [
  { width: 960, height: 620 },
  { width: 1220, height: 790 },
  { width: 1600, height: 900 },
];

let s, page, server, shell, home;
const files = tempDir("tessavon-layout-files-");

before(async () => {
  // A home of the test's own, with the folders the local pane offers as shortcuts.
  home = tempDir("tessavon-layout-home-");
  process.env.HOME = home;
  for (const dir of ["Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos"]) {
    fs.mkdirSync(path.join(home, dir));
  }
  fs.writeFileSync(path.join(home, LONG_LOCAL), "x");
  s = await startDriveSession("tessavon-layout-", {
    items: [
      { ref: "proj", name: LONG_FOLDER, folder: true },
      { ref: "deep", name: "Bản vẽ kỹ thuật và thuyết minh", parent: "proj", folder: true },
      { ref: "long", name: LONG_FILE, parent: "deep", content: "số liệu" },
      { ref: "note", name: "ghi chú.txt", parent: "deep", content: "xin chào" },
    ],
  });
  ({ page, server, shell } = s);
  await signInFromDriveTab(page, server);
});

afterEach(async () => {
  await page.emulateMedia({ colorScheme: "light" });
  await page.setViewportSize({ width: 1220, height: 790 });
});

after(async () => {
  await s?.stop();
});

const host = () => tabHost(page, "Tải lên");
const drive = () => host().locator(".drive-pane");
const local = () => host().getByRole("region", { name: "Trình duyệt máy tính" });

/** Pairs of elements whose boxes overlap, by their texts. */
async function overlaps(locator) {
  return locator.evaluateAll((els) => {
    const boxes = els.map((e) => ({ text: e.textContent.trim(), r: e.getBoundingClientRect() }));
    const found = [];
    for (let i = 0; i < boxes.length; i += 1)
      for (let j = i + 1; j < boxes.length; j += 1) {
        const a = boxes[i].r;
        const b = boxes[j].r;
        if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5)
          found.push(`${boxes[i].text} / ${boxes[j].text}`);
      }
    return found;
  });
}

/**
 * How many characters of the element's text a person sees: those inside the
 * box of every clipping element around them (a name cut in its middle shows
 * the start and the extension), less the one an ellipsis covers.
 */
async function shownCharacters(locator) {
  return locator.evaluate((el) => {
    const clipOf = (node) => {
      let right = el.getBoundingClientRect().right;
      let cut = false;
      for (let e = node.parentElement; e && el.contains(e); e = e.parentElement) {
        if (getComputedStyle(e).overflowX !== "visible") {
          right = Math.min(right, e.getBoundingClientRect().right);
          if (e.scrollWidth > e.clientWidth + 0.5) cut = true;
        }
      }
      return { right, cut };
    };
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let shown = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const clip = clipOf(node);
      let inNode = 0;
      for (let i = 0; i < node.length; i += 1) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (r.width > 0 && r.right <= clip.right + 0.5) inNode += 1;
      }
      shown += clip.cut ? Math.max(0, inNode - 1) : inNode;
    }
    return shown;
  });
}

/**
 * With the row's buttons floating over its name (a narrow pane, the row
 * pointed at): how many characters of the name still show to the left of
 * the buttons, and which show to their right, between them and the end of
 * the name's cell.
 */
async function nameBesideButtons(row) {
  return row.evaluate((tr) => {
    const cell = tr.querySelector(".col-name");
    const buttons = tr.querySelector(".row-actions").getBoundingClientRect();
    const clip = cell.getBoundingClientRect();
    const walker = document.createTreeWalker(cell.querySelector(".drive-name-cell"), NodeFilter.SHOW_TEXT);
    let before = 0;
    let past = "";
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.length; i += 1) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (r.width === 0 || r.right > clip.right + 0.5 || r.left < clip.left - 0.5) continue;
        if (r.right <= buttons.left + 0.5) before += 1;
        else if (r.left >= buttons.right - 0.5) past += node.data[i];
      }
    }
    const floating = buttons.left < clip.right - 0.5;
    return { floating, before, past };
  });
}

/** Whether the element lies fully inside the container horizontally. */
async function inside(element, container) {
  const e = await element.boundingBox();
  const c = await container.boundingBox();
  return e.x >= c.x - 0.5 && e.x + e.width <= c.x + c.width + 0.5;
}

test("entering a Drive folder keeps the rows where they were", async () => {
  const pane = () => tabHost(page, "Google Drive").locator(".drive-pane");
  const problems = [];
  for (const size of WIDTHS) {
    await page.setViewportSize(size);
    await openTab(page, "Google Drive");
    await pane().locator(".breadcrumb-btn").first().click();
    await waitRows(pane(), [LONG_FOLDER]);
    const top = async () => (await pane().locator("thead").boundingBox()).y;
    const atRoot = await top();
    await pane().getByRole("button", { name: LONG_FOLDER, exact: true }).click();
    await waitRows(pane(), ["Bản vẽ kỹ thuật và thuyết minh"]);
    const inside = await top();
    if (Math.abs(inside - atRoot) > 0.5) problems.push(`the rows moved ${inside - atRoot} px at ${size.width} px`);
  }
  assert.deepEqual(problems, []);
});

test("the split view works at 960, 1220 and 1600 px in both themes", async (t) => {
  await openTab(page, "Tải lên");
  await drive().getByRole("button", { name: LONG_FOLDER, exact: true }).click();
  await drive().getByRole("button", { name: "Bản vẽ kỹ thuật và thuyết minh", exact: true }).click();
  await waitRows(drive(), [LONG_FILE, "ghi chú.txt"]);
  const problems = [];
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const size of WIDTHS) {
      await page.setViewportSize(size);
      const where = `${scheme} ${size.width} px`;
      for (const pair of await overlaps(local().locator(".local-root-chip"))) problems.push(`local chips overlap at ${where}: ${pair}`);
      for (const pair of await overlaps(drive().locator(".local-root-chip"))) problems.push(`Drive filter chips overlap at ${where}: ${pair}`);
      // The breadcrumb keeps the folder that is open in view.
      const crumbs = drive().locator(".breadcrumb");
      const current = crumbs.locator(".breadcrumb-btn").last();
      assert.equal((await current.innerText()).trim(), "Bản vẽ kỹ thuật và thuyết minh");
      if (!(await inside(current, crumbs))) problems.push(`the current folder is cut from the breadcrumb at ${where}`);
      // Long names keep at least 30 characters in view in both panes.
      const driveName = drive().locator(".drive-table tbody tr", { hasText: LONG_FILE }).locator(".col-name");
      const localName = local().locator(".local-table tbody tr", { hasText: LONG_LOCAL }).locator("td").nth(1);
      const shown = { Drive: await shownCharacters(driveName), local: await shownCharacters(localName) };
      t.diagnostic(`${where}: ${shown.Drive} characters of a long Drive name and ${shown.local} of a long local name shown`);
      for (const [pane, n] of Object.entries(shown)) if (n < 30) problems.push(`${n} characters of a long ${pane} name at ${where}`);
      // The row's actions stay inside the pane.
      const actions = drive().locator(".drive-table tbody tr", { hasText: LONG_FILE }).locator(".row-actions");
      await drive().locator(".drive-table tbody tr", { hasText: LONG_FILE }).hover();
      if (!(await inside(actions, drive()))) problems.push(`the action column is clipped at ${where}`);
      if (Number(await actions.evaluate((e) => getComputedStyle(e).opacity)) < 1) problems.push(`the row's actions stay hidden under the pointer at ${where}`);
      // Buttons that float over the name leave 30 characters of it in view
      // and nothing of it beyond them.
      const beside = await nameBesideButtons(drive().locator(".drive-table tbody tr", { hasText: LONG_FILE }));
      if (beside.floating) {
        t.diagnostic(`${where}: ${beside.before} characters of the pointed row's name left of its buttons, "${beside.past}" right of them`);
        if (beside.before < 30) problems.push(`${beside.before} characters of the pointed row's name beside its buttons at ${where}`);
        if (beside.past) problems.push(`"${beside.past}" of the name shows past the row's buttons at ${where}`);
      }
      await screenshot(page, `layout-split-${scheme}-${size.width}`);
    }
  }
  assert.deepEqual(problems, []);
});

test("dates read as 14/12/2026 07:31 and dark check boxes are dark", async () => {
  await openTab(page, "Tải lên");
  const date = drive().locator(".drive-table tbody tr", { hasText: "ghi chú.txt" }).locator(".col-date");
  assert.match((await date.innerText()).trim(), /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}$/);
  await page.emulateMedia({ colorScheme: "dark" });
  const box = drive().getByRole("checkbox", { name: "Chọn ghi chú.txt" });
  const colour = await box.evaluate((el) => getComputedStyle(el).backgroundColor);
  const [r, g, b] = colour.match(/\d+/g).map(Number);
  assert.ok(r + g + b < 200, `an unchecked box in the dark theme is ${colour}`);
  await box.check();
  await screenshot(page, "layout-dark-checkboxes");
  await box.uncheck();
});

test("an error is one Vietnamese sentence, the technical text behind Chi tiết", async () => {
  await openTab(page, "Tải lên");
  // Every listing fails until the failure is shown: a single scripted failure
  // could be taken by a refresh of the page's own before the click's.
  await server.fail("GET", "/drive/v3/files$", 403, 1000, { message: "Forbidden by http://127.0.0.1/x" });
  await drive().getByRole("button", { name: "Làm mới danh sách" }).click();
  const banner = drive().locator(".listing-failure");
  await banner.waitFor();
  await server.clearFaults();
  const sentence = await banner.locator(".error-summary").innerText();
  assert.doesNotMatch(sentence, /https?:\/\//);
  assert.match(sentence, /hãy /);
  const detail = banner.locator(".error-detail code");
  assert.equal(await detail.isVisible(), false);
  await banner.getByText("Chi tiết").click();
  assert.match(await detail.innerText(), /403/);
  for (const size of WIDTHS) {
    await page.setViewportSize(size);
    await screenshot(page, `layout-error-${size.width}`);
  }
  await banner.getByRole("button", { name: "Thử lại" }).click();
  await banner.waitFor({ state: "detached" });
});

/**
 * Opens the sidebar's screen `label` and answers the queue's rows as drawn
 * in the first frame that shows it and in the next `more` frames: each row's
 * top and the bottom of everything inside it, in order, with its name. The
 * first frame is read where its sizes are known and before it is painted:
 * in a ResizeObserver made after the list's own (observers are told in the
 * order they were made), as the queue's scroller gets its box.
 */
async function openAndWatchQueue(label, more) {
  return page.evaluate(
    ({ label, more }) =>
      new Promise((resolve) => {
        const seen = [];
        const look = () => {
          const rows = [...document.querySelectorAll(".transfer-queue-scroll .transfer-row")].map((row) => {
            let bottom = row.getBoundingClientRect().bottom;
            for (const e of row.querySelectorAll("*")) {
              const r = e.getBoundingClientRect();
              if (r.width > 0 && r.height > 0) bottom = Math.max(bottom, r.bottom);
            }
            return { name: row.querySelector(".transfer-name").title, top: row.getBoundingClientRect().top, bottom };
          });
          seen.push(rows.sort((a, b) => a.top - b.top));
          if (seen.length <= more) requestAnimationFrame(look);
          else resolve(seen);
        };
        const scroller = document.querySelector(".transfer-queue-scroll");
        const shown = new ResizeObserver(() => {
          if (scroller.getClientRects().length === 0) return;
          shown.disconnect();
          look();
        });
        shown.observe(scroller);
        const nav = [...document.querySelectorAll(".nav-item")].find((n) => n.textContent.trim() === label);
        nav.click();
      }),
    { label, more },
  );
}

test("the queue's rows stay apart from the first frame it is shown again, after other screens and a resize", async () => {
  // Finished uploads and a failed one whose error takes a line of its own.
  const file = (name) => {
    const f = path.join(files, name);
    fs.writeFileSync(f, `nội dung của ${name}`);
    return f;
  };
  const tab = (name) => page.locator(".nav-item .nav-label", { hasText: new RegExp(`^${name}$`) });
  await tab("Trang chủ").click();
  s.shell.dialogAnswer = [file("Báo cáo tháng 11.pdf"), file("Kế hoạch quý 1.txt")];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await page.locator(".transfer-row .status-chip", { hasText: "Hoàn tất" }).nth(1).waitFor({ timeout: 30000 });
  await server.fail("POST", "^/upload/drive/v3/files.*", 400, 1000);
  s.shell.dialogAnswer = [file("Bản ghi cuộc họp.mp4")];
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await page.locator(".transfer-row.is-failed .transfer-row-error").waitFor({ timeout: 30000 });
  await server.clearFaults();
  const names = ["Báo cáo tháng 11.pdf", "Bản ghi cuộc họp.mp4", "Kế hoạch quý 1.txt"].sort();
  const problems = [];
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    // Narrower than the window allows, the rows stack their parts and grow:
    // measured at the width before, they must move before the frame is drawn.
    for (const size of [...WIDTHS, { width: 860, height: 790 }]) {
      // Away on another screen while the window changes its size, then back.
      await tab("Cài đặt hệ thống").click();
      await page.setViewportSize(size);
      const frames = await openAndWatchQueue("Trang chủ", 2);
      frames.forEach((rows, frame) => {
        const where = `${scheme} ${size.width} px, frame ${frame + 1} after the queue is shown`;
        const shown = rows.map((r) => r.name).sort();
        if (JSON.stringify(shown) !== JSON.stringify(names)) problems.push(`rows [${shown.join(", ")}] at ${where}`);
        for (let i = 1; i < rows.length; i += 1)
          if (rows[i].top < rows[i - 1].bottom - 0.5)
            problems.push(`${rows[i].name} drawn over ${rows[i - 1].name} (${rows[i].top} < ${rows[i - 1].bottom}) at ${where}`);
      });
      await screenshot(page, `layout-queue-${scheme}-${size.width}`);
    }
  }
  assert.deepEqual(problems, []);
});

/**
 * The queue's rows as a person sees them without scrolling: those wholly
 * inside the window and inside the queue's scroller, and how many rows of
 * that height the scroller's visible part could hold.
 */
async function queueInSight() {
  return page.evaluate(() => {
    const scroller = document.querySelector(".transfer-queue-scroll");
    const box = scroller.getBoundingClientRect();
    const top = Math.max(box.top, 0);
    const bottom = Math.min(box.bottom, window.innerHeight);
    const rows = [...scroller.querySelectorAll(".transfer-row")].map((r) => r.getBoundingClientRect());
    const whole = rows.filter((r) => r.top >= top - 0.5 && r.bottom <= bottom + 0.5).length;
    const rowHeight = rows[0]?.height ?? 0;
    return { whole, total: rows.length, room: rowHeight > 0 ? (bottom - top) / rowHeight : 0 };
  });
}

test("at 960 x 620 the queue shows its one or two tasks with room for three rows, and the bulk buttons keep their names", async () => {
  const tab = (name) => page.locator(".nav-item .nav-label", { hasText: new RegExp(`^${name}$`) });
  await tab("Trang chủ").click();
  // The queue starts from nothing: what an earlier test left is removed.
  const remove = page.locator(".transfer-row").getByRole("button", { name: "Xóa khỏi danh sách" });
  await clickEachAway(page, remove);
  await page.locator(".transfer-empty").waitFor();
  const problems = [];
  for (const count of [1, 2]) {
    const f = path.join(files, `Biên bản ${count}.txt`);
    fs.writeFileSync(f, `biên bản số ${count}`);
    s.shell.dialogAnswer = [f];
    await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
    await page.locator(".transfer-row .status-chip", { hasText: "Hoàn tất" }).nth(count - 1).waitFor({ timeout: 30000 });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const size of WIDTHS) {
        await page.setViewportSize(size);
        await nextFrame(page);
        const where = `${count} task(s), ${scheme}, ${size.width} x ${size.height}`;
        const sight = await queueInSight();
        if (sight.whole !== count) problems.push(`${sight.whole} of ${count} rows in sight at ${where}`);
        if (sight.room < 3) problems.push(`room for ${sight.room.toFixed(1)} rows at ${where}`);
        // Every bulk button shows its name, not an icon alone.
        const bare = await page.locator(".bulk-actions button").evaluateAll((bs) =>
          bs.filter((b) => b.innerText.trim() === "").map((b) => b.getAttribute("aria-label")),
        );
        if (bare.length) problems.push(`bulk buttons without a name shown (${bare.join(", ")}) at ${where}`);
        await screenshot(page, `layout-small-queue-${count}-${scheme}-${size.width}`);
      }
    }
  }
  assert.deepEqual(problems, []);
});

/** Rows of the table wholly inside what its scroller and the window show. */
async function wholeRowsInSight(table) {
  return table.evaluate((el) => {
    let scroller = el.parentElement;
    while (scroller && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    const box = (scroller ?? document.documentElement).getBoundingClientRect();
    const head = el.querySelector("thead")?.getBoundingClientRect();
    const top = Math.max(box.top, head ? head.bottom : box.top);
    const bottom = Math.min(box.bottom, window.innerHeight);
    return [...el.querySelectorAll("tbody tr")].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.height > 0 && r.top >= top - 0.5 && r.bottom <= bottom + 0.5;
    }).length;
  });
}

/** Whether an element's own text is cut (an ellipsis or clipped). */
const isCut = (locator) => locator.evaluate((el) => el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5);

test("at 960 x 620 the Tải lên screen shows six Drive rows, the whole e-mail and every tab's name", async () => {
  const folder = "Ảnh chuyến đi Đà Lạt";
  const photos = Array.from({ length: 12 }, (_, i) => ({ name: `ảnh ${String(i + 1).padStart(2, "0")}.jpg`, parent: "trip", content: `ảnh ${i}` }));
  await server.seed({ items: [{ ref: "trip", name: folder, folder: true }, ...photos] });
  await openTab(page, "Tải lên");
  await drive().locator(".breadcrumb .breadcrumb-btn").first().click();
  await drive().getByRole("button", { name: "Làm mới danh sách" }).click();
  await drive().getByRole("button", { name: folder, exact: true }).click();
  await waitRows(drive(), photos.map((p) => p.name));
  const problems = [];
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width: 960, height: 620 });
    await nextFrame(page);
    const where = `${scheme} 960 x 620`;
    const rows = await wholeRowsInSight(drive().locator(".drive-table"));
    if (rows < 6) problems.push(`${rows} Drive rows in sight at ${where}`);
    const email = page.locator(".account-card .account-email").first();
    assert.equal((await email.innerText()).replace(/\s+/g, ""), "an@example.com");
    if (await isCut(email)) problems.push(`the e-mail is cut at ${where}`);
    for (const label of await page.locator(".nav-item .nav-label").all())
      if (await isCut(label)) problems.push(`the tab "${await label.innerText()}" is cut at ${where}`);
    await screenshot(page, `layout-upload-tab-${scheme}-960x620`);
  }
  assert.deepEqual(problems, []);
});
