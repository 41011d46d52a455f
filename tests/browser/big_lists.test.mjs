// Long lists and the keyboard, as a person meets them: a Drive folder of
// 10,000 files shows how far its listing got while it loads, then keeps a
// window of rows in the page however far one scrolls; a local folder of
// 10,000 files filters as one types; the file lists are worked from the
// keyboard (click, Shift and Ctrl, arrows, Enter, F2, Delete, Ctrl+A,
// Escape) with the focus in sight.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { screenshot, tempDir } from "./harness.mjs";
import { crumbs, openTab, signInFromDriveTab, startDriveSession, tabHost, waitRows } from "./drive_common.mjs";

const BIG = 10_000;
let s, page, shell, server, ids;
const localRoot = tempDir("tessavon-big-local-");

before(async () => {
  const items = [
    { ref: "big", name: "Kho lớn", folder: true },
    { ref: "small", name: "Nhỏ", folder: true },
    { ref: "inner", name: "Bên trong", parent: "small", folder: true },
  ];
  for (const n of ["a", "b", "c", "d"]) items.push({ ref: n, name: `${n}.txt`, parent: "small", content: n });
  for (let i = 1; i <= BIG; i += 1) items.push({ name: `tệp ${i}.txt`, parent: "big", content: "x" });
  s = await startDriveSession("tessavon-big-lists-", { items });
  ({ page, shell, server, ids } = s);
  await page.setViewportSize({ width: 1220, height: 790 });
  await signInFromDriveTab(page, server);
  fs.mkdirSync(path.join(localRoot, "Thư mục con"));
  for (let i = 1; i <= BIG; i += 1) fs.writeFileSync(path.join(localRoot, `ảnh ${i}.jpg`), "");
});

after(async () => {
  await server?.releaseListings().catch(() => undefined);
  await s?.stop();
});

const drivePane = () => tabHost(page, "Tải lên").locator(".drive-pane");
const localPane = () => tabHost(page, "Tải lên").locator("section.pane-panel:not(.drive-pane)");
const selectedNames = (pane) =>
  pane.locator("tbody tr[aria-selected=true] .drive-name-cell, tbody tr[aria-selected=true] .local-name-cell").allTextContents()
    .then((l) => l.map((t) => t.trim()));
const rowCount = (pane) => pane.locator("tbody tr[data-index]").count();
/** The height of each bar above a pane's list, which a long list must not squeeze. */
const barHeights = (pane) =>
  pane.evaluate((p) =>
    [...p.children]
      .filter((c) => !c.matches(".drive-table-frame, .pane-table-frame, .sr-only"))
      .map((c) => `${c.className}: ${Math.round(c.getBoundingClientRect().height)}`),
  );
/**
 * The cursor's row comes to lie whole between the table's sticky head and the
 * list's bottom (the list may take a frame or two to settle on rows it had
 * not measured).
 */
async function cursorInSight(pane) {
  const handle = await pane.locator("tbody tr.is-cursor").elementHandle();
  await page
    .waitForFunction((row) => {
      const scroller = row.closest("table").parentElement;
      const head = row.closest("table").querySelector("thead th").getBoundingClientRect();
      const box = row.getBoundingClientRect();
      const end = scroller.getBoundingClientRect().top + scroller.clientTop + scroller.clientHeight;
      return box.top >= head.bottom - 0.5 && box.bottom <= end + 0.5;
    }, handle, { timeout: 5000 })
    .catch(async () => {
      const where = await handle.evaluate((row) => [row.getBoundingClientRect().top, row.closest("table").parentElement.scrollTop]);
      throw new Error(`the cursor's row is not in sight (top, scrollTop): ${where}`);
    });
}

test("a long Drive listing shows its progress, then a bounded window of rows down to the last", async () => {
  const pane = drivePane();
  await waitRows(pane, ["Kho lớn", "Nhỏ"]);
  const bars = await barHeights(pane);
  await server.holdListings();
  await pane.getByRole("button", { name: "Kho lớn", exact: true }).click();
  await server.listingsHeld(1);
  // The first page has come; the old folder's count is gone.
  await pane.locator(".drive-table-status", { hasText: "đã đọc 1 trang, 500 mục" }).waitFor();
  assert.equal(await pane.locator(".filter-meta").innerText(), "Đang tải: 500 mục");
  await screenshot(page, "big-drive-listing-progress");
  await server.releaseListings();
  await pane.locator(".filter-meta", { hasText: `${BIG} mục` }).waitFor({ timeout: 60000 });

  const first = await rowCount(pane);
  assert.ok(first > 5 && first < 80, `rows in the page: ${first}`);
  assert.equal((await pane.locator("tbody tr[data-index] .drive-name-cell").first().textContent()).trim(), "tệp 1.txt");
  assert.deepEqual(await barHeights(pane), bars);
  // Scrolling to the end brings the last row and keeps the page small.
  const wrap = pane.locator(".drive-table-wrap");
  await wrap.evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await pane.locator("tbody tr td.col-name", { hasText: `tệp ${BIG}.txt` }).waitFor();
  const atEnd = await rowCount(pane);
  assert.ok(atEnd < 80, `rows in the page at the end: ${atEnd}`);
  const nodes = await page.evaluate(() => document.getElementsByTagName("*").length);
  assert.ok(nodes < 6000, `DOM nodes with ${BIG} items listed: ${nodes}`);
  await screenshot(page, "big-drive-list-end");

  // The keyboard reaches the top again: Home selects the first row and shows it.
  await pane.locator("tbody tr[data-index] td.col-size").last().click();
  await page.keyboard.press("Home");
  await pane.locator("tbody tr.is-cursor td.col-name", { hasText: "tệp 1.txt" }).waitFor();
  assert.deepEqual(await selectedNames(pane), ["tệp 1.txt"]);
  await cursorInSight(pane);
  await pane.locator(".breadcrumb .breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane, ["Kho lớn", "Nhỏ"]);
});

test("the Drive list is worked from the keyboard", async () => {
  const pane = drivePane();
  await pane.getByRole("button", { name: "Nhỏ", exact: true }).click();
  await waitRows(pane, ["Bên trong", "a.txt", "b.txt", "c.txt", "d.txt"]);
  const row = (name) => pane.locator("tbody tr", { has: page.getByRole("checkbox", { name: `Chọn ${name}`, exact: true }) });

  // A click on the row (not its buttons) selects it alone.
  await row("a.txt").locator("td.col-size").click();
  assert.deepEqual(await selectedNames(pane), ["a.txt"]);
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await selectedNames(pane), ["b.txt"]);
  await page.keyboard.press("Shift+ArrowDown");
  assert.deepEqual(await selectedNames(pane), ["b.txt", "c.txt"]);
  await row("Bên trong").locator("td.col-size").click({ modifiers: ["Control"] });
  assert.deepEqual(await selectedNames(pane), ["Bên trong", "b.txt", "c.txt"]);
  await row("d.txt").locator("td.col-size").click({ modifiers: ["Shift"] });
  // Shift extends from where the last click was (the folder) to the row clicked.
  assert.deepEqual(await selectedNames(pane), ["Bên trong", "a.txt", "b.txt", "c.txt", "d.txt"]);
  assert.equal(await pane.locator(".drive-table-wrap").evaluate((el) => el === document.activeElement), true);
  await screenshot(page, "keys-drive-selection-light");
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, "keys-drive-selection-dark");
  await page.emulateMedia({ colorScheme: "light" });

  // Ctrl+A takes the list's rows, not the page's text; Escape clears.
  await page.keyboard.press("Control+a");
  assert.deepEqual(await selectedNames(pane), ["Bên trong", "a.txt", "b.txt", "c.txt", "d.txt"]);
  assert.equal(await page.evaluate(() => window.getSelection().toString()), "");
  await page.keyboard.press("Escape");
  assert.deepEqual(await selectedNames(pane), []);

  // F2 renames the row under the cursor through the usual dialog.
  await row("c.txt").locator("td.col-size").click();
  await page.keyboard.press("F2");
  const rename = page.getByRole("dialog");
  await rename.waitFor();
  assert.equal(await rename.locator("input").inputValue(), "c.txt");
  await rename.locator("input").fill("c mới.txt");
  await rename.locator("input").press("Enter");
  await waitRows(pane, ["Bên trong", "a.txt", "b.txt", "c mới.txt", "d.txt"]);
  assert.ok((await server.driveState()).items.some((i) => i.id === ids.c && i.name === "c mới.txt"));

  // Delete asks through the deletion dialog, for what is selected.
  await row("a.txt").locator("td.col-size").click();
  await row("b.txt").locator("td.col-size").click({ modifiers: ["Control"] });
  await pane.locator(".drive-table-wrap").focus();
  await page.keyboard.press("Delete");
  const ask = page.getByRole("dialog");
  await ask.waitFor();
  assert.match(await ask.innerText(), /2 mục/);
  await screenshot(page, "keys-drive-delete-dialog");
  await ask.getByRole("button", { name: "Chuyển vào Thùng rác" }).click();
  await waitRows(pane, ["Bên trong", "c mới.txt", "d.txt"]);
  const trashed = (await server.driveState()).items.filter((i) => i.trashed).map((i) => i.name).sort();
  assert.deepEqual(trashed, ["a.txt", "b.txt"]);

  // Enter opens the folder under the cursor.
  await row("d.txt").locator("td.col-size").click();
  await page.keyboard.press("Home");
  await page.keyboard.press("Enter");
  await pane.locator(".breadcrumb .breadcrumb-btn", { hasText: "Bên trong" }).waitFor();
  assert.deepEqual(await crumbs(pane), ["Drive của tôi", "Nhỏ", "Bên trong"]);
});

test("a local folder of 10,000 files keeps a window of rows, filters, and takes the keyboard", async () => {
  const pane = localPane();
  const bars = await barHeights(pane);
  shell.dialogAnswer = localRoot;
  await pane.getByRole("button", { name: "Mở thư mục khác" }).click();
  await pane.locator(".filter-meta", { hasText: `${BIG + 1} mục` }).waitFor({ timeout: 60000 });
  const first = await rowCount(pane);
  assert.ok(first > 5 && first < 80, `local rows in the page: ${first}`);
  assert.deepEqual(await barHeights(pane), bars);
  const filter = pane.locator(".filter-input");
  await filter.pressSequentially("9999");
  await pane.locator(".filter-meta", { hasText: /^1 mục$/ }).waitFor();
  assert.deepEqual(await selectedNames(pane), []);
  assert.equal((await pane.locator("tbody tr[data-index] .local-name-cell").textContent()).trim(), "ảnh 9999.jpg");
  await filter.fill("");
  await pane.locator(".filter-meta", { hasText: `${BIG + 1} mục` }).waitFor();
  await screenshot(page, "big-local-list");

  // The keyboard: the folder comes first; End reaches the last file; Enter opens the folder.
  await pane.locator("tbody tr[data-index]").nth(1).locator(".local-col-size").click();
  await page.keyboard.press("End");
  await pane.locator("tbody tr.is-cursor .local-name-cell", { hasText: `ảnh ${BIG}.jpg` }).waitFor();
  assert.ok((await rowCount(pane)) < 80);
  await cursorInSight(pane);
  await page.keyboard.press("Shift+ArrowUp");
  assert.deepEqual(await selectedNames(pane), [`ảnh ${BIG - 1}.jpg`, `ảnh ${BIG}.jpg`]);
  // The list scrolls to its top and draws the rows there after the key, not with it.
  await page.keyboard.press("Home");
  await pane.locator("tbody tr.is-cursor .local-name-cell", { hasText: "Thư mục con" }).waitFor();
  assert.deepEqual(await selectedNames(pane), ["Thư mục con"]);
  await cursorInSight(pane);
  await screenshot(page, "big-local-list-home");
  await page.keyboard.press("Enter");
  await pane.locator(".local-crumb-btn[aria-current=location]", { hasText: "Thư mục con" }).waitFor();
});
