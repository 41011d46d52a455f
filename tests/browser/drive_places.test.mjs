// A Drive folder and its rows as a person meets them when moving between
// places: the frame that shows a new breadcrumb shows that folder's rows or
// its loading state, never the rows (or the selection) of the folder left;
// a listing that keeps failing says so, after a reload too, and never reads
// as an empty folder. Each list is one stop of the Tab key.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { crumbs, rowNames, shots, signInFromDriveTab, startDriveSession, tabHost, waitRows } from "./drive_common.mjs";
import { tempDir } from "./harness.mjs";

let s, page, shell, server, ids;
const ROOT_ROWS = ["Dự án", "Hỏng", "ảnh bìa.txt", "ghi chú.txt"];
const PROJECT_ROWS = ["kế hoạch.txt", "ngân sách.txt"];

before(async () => {
  s = await startDriveSession("tessavon-drive-places-", {
    items: [
      { ref: "proj", name: "Dự án", folder: true },
      { ref: "plan", name: "kế hoạch.txt", parent: "proj", content: "k" },
      { ref: "budget", name: "ngân sách.txt", parent: "proj", content: "n" },
      { ref: "broken", name: "Hỏng", folder: true },
      { ref: "inside", name: "bên trong.txt", parent: "broken", content: "b" },
      { ref: "cover", name: "ảnh bìa.txt", content: "a" },
      { ref: "note", name: "ghi chú.txt", content: "g" },
    ],
  });
  ({ page, shell, server, ids } = s);
  await signInFromDriveTab(page, server);
  await waitRows(pane(), ROOT_ROWS);
});

after(async () => {
  await s?.stop();
});

const pane = () => tabHost(page, "Tải lên").locator(".drive-pane");

/**
 * Records every state of the Drive pane the page reaches (a MutationObserver
 * is told at each microtask checkpoint, so no painted frame falls between):
 * the breadcrumb, the rows' names, the ticked rows and the list's status text.
 */
async function watchPane() {
  await page.evaluate(() => {
    const root = document.querySelector('.tab-host[data-tab="drive"] .drive-pane');
    const look = () => ({
      crumbs: [...root.querySelectorAll(".breadcrumb .breadcrumb-btn")].map((b) => b.textContent.trim()),
      rows: [...root.querySelectorAll(".drive-table tbody td.col-name .drive-name-cell")].map((c) => c.textContent.trim()),
      ticked: [...root.querySelectorAll(".drive-table tbody input[type=checkbox]:checked")].length,
      status: root.querySelector(".drive-table-status")?.textContent ?? null,
    });
    window.__paneStates = [look()];
    window.__paneWatch = new MutationObserver(() => window.__paneStates.push(look()));
    window.__paneWatch.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

async function watchedStates() {
  return page.evaluate(() => {
    window.__paneWatch.disconnect();
    return window.__paneStates;
  });
}

/** Every state whose breadcrumb ends at `place` shows rows of `allowed` only, none ticked. */
function assertOwnRows(states, place, allowed) {
  const there = states.filter((st) => st.crumbs.at(-1) === place);
  assert.ok(there.length > 0, `the breadcrumb never showed ${place}`);
  for (const st of there) {
    const strangers = st.rows.filter((r) => !allowed.includes(r));
    assert.deepEqual(strangers, [], `under ${st.crumbs.join(" / ")}: rows of another place ${JSON.stringify(st)}`);
    assert.equal(st.ticked, 0, `under ${st.crumbs.join(" / ")}: a row stays ticked ${JSON.stringify(st)}`);
  }
  return there;
}

test("entering a folder shows its own rows from the first frame the breadcrumb changes, first visit and second", async () => {
  // A row ticked in the root: it must not follow into the folder.
  await pane().getByRole("checkbox", { name: "Chọn ghi chú.txt" }).check();
  // The first visit waits for the listing at the server, so the moment
  // between the breadcrumb and the rows lasts as long as the test looks.
  await server.holdListings(ids.proj);
  await watchPane();
  await pane().getByRole("button", { name: "Dự án", exact: true }).click();
  await server.listingsHeld(1);
  await pane().locator(".drive-table-status", { hasText: "Đang tải danh sách từ Google Drive" }).waitFor();
  assert.deepEqual(await crumbs(pane()), ["Drive của tôi", "Dự án"]);
  assert.deepEqual(await rowNames(pane()), []);
  // Delete in this moment has nothing to act on.
  await pane().locator(".drive-table-wrap").focus();
  await page.keyboard.press("Delete");
  assert.equal(await page.locator("dialog.delete-dialog").count(), 0);
  await server.releaseListings();
  await waitRows(pane(), PROJECT_ROWS);
  const first = assertOwnRows(await watchedStates(), "Dự án", PROJECT_ROWS);
  assert.deepEqual(first[0].rows, [], "the first frame under the new breadcrumb holds no row");

  // Back in the root and in again: both come from the cache in the frame the
  // breadcrumb changes.
  await pane().locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane(), ROOT_ROWS);
  assert.equal(await pane().getByRole("checkbox", { name: "Chọn ghi chú.txt" }).isChecked(), false);
  await pane().getByRole("checkbox", { name: "Chọn ghi chú.txt" }).check();
  await watchPane();
  await pane().getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane(), PROJECT_ROWS);
  const second = assertOwnRows(await watchedStates(), "Dự án", PROJECT_ROWS);
  assert.deepEqual(second[0].rows, PROJECT_ROWS, "a folder seen before shows its rows with its breadcrumb");
  await pane().locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane(), ROOT_ROWS);
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});

test("a listing that keeps failing says so, after a reload too, never as an empty folder; Thử lại lists it", async () => {
  // Every listing of the folder fails, the retries of the program's own included.
  await server.fail("GET", "/drive/v3/files$", 500, 1000, { query: ids.broken });
  await watchPane();
  await pane().getByRole("button", { name: "Hỏng", exact: true }).click();
  const failure = pane().locator(".listing-failure");
  await failure.waitFor({ timeout: 60000 });
  const states = await watchedStates();
  assertOwnRows(states, "Hỏng", []);
  // Loading first, then the message.
  const statuses = states.filter((st) => st.crumbs.at(-1) === "Hỏng").map((st) => st.status);
  assert.match(statuses[0] ?? "", /Đang tải danh sách từ Google Drive/);
  assert.ok(!statuses.includes("Thư mục trống."), JSON.stringify(statuses));
  assert.equal(await failure.locator(".listing-failure-title").innerText(), "Không tải được danh sách của thư mục này.");
  assert.equal(await failure.locator(".error-summary").innerText(), "Google Drive đang gặp sự cố; hãy thử lại sau ít phút.");
  assert.equal(await pane().locator(".filter-meta").innerText(), "Chưa tải được");
  await shots(page, "drive-listing-failed");

  // Throttled instead, and the page reloaded at that folder: the same, never "0 mục".
  await server.clearFaults();
  await server.fail("GET", "/drive/v3/files$", 403, 1000, {
    query: ids.broken,
    reason: "rateLimitExceeded",
    message: "Rate Limit Exceeded",
  });
  await page.reload();
  await shell.follow();
  await pane().waitFor({ timeout: 30000 });
  assert.deepEqual(await crumbs(pane()), ["Drive của tôi", "Hỏng"]);
  await pane().locator(".listing-failure").waitFor({ timeout: 60000 });
  assert.match(await pane().locator(".listing-failure .error-summary").innerText(), /Google Drive đang giới hạn số yêu cầu/);
  assert.equal(await pane().getByText("Thư mục trống.").count(), 0);
  assert.notEqual(await pane().locator(".filter-meta").innerText(), "0 mục");
  assert.deepEqual(await rowNames(pane()), []);

  await server.clearFaults();
  await pane().getByRole("button", { name: "Thử lại" }).click();
  await waitRows(pane(), ["bên trong.txt"]);
  assert.equal(await pane().locator(".listing-failure").count(), 0);
  assert.equal(await pane().locator(".filter-meta").innerText(), "1 mục");
  await pane().locator(".breadcrumb-btn", { hasText: "Drive của tôi" }).click();
  await waitRows(pane(), ROOT_ROWS);
});

test("Alt+↑ and Backspace open the parent folder, not in a text field; Ctrl+1…4 open the four screens", async () => {
  const list = () => pane().locator(".drive-table-wrap");
  await pane().getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane(), PROJECT_ROWS);
  await list().focus();
  await page.keyboard.press("Alt+ArrowUp");
  await waitRows(pane(), ROOT_ROWS);
  assert.deepEqual(await crumbs(pane()), ["Drive của tôi"]);

  await pane().getByRole("button", { name: "Dự án", exact: true }).click();
  await waitRows(pane(), PROJECT_ROWS);
  // In the quick filter Backspace takes back a letter and stays in the folder.
  const filter = pane().getByLabel("Lọc nhanh theo tên hoặc đuôi tệp");
  await filter.fill("kế");
  await filter.press("Backspace");
  assert.equal(await filter.inputValue(), "k");
  assert.deepEqual(await crumbs(pane()), ["Drive của tôi", "Dự án"]);
  await filter.fill("");
  await list().focus();
  await page.keyboard.press("Backspace");
  await waitRows(pane(), ROOT_ROWS);
  // At the top of a space there is nowhere to go.
  await page.keyboard.press("Alt+ArrowUp");
  assert.deepEqual(await crumbs(pane()), ["Drive của tôi"]);

  for (const [keys, tab] of [["Control+1", "transfers"], ["Control+3", "shared"], ["Control+4", "settings"], ["Control+2", "drive"]]) {
    await page.keyboard.press(keys);
    await page.locator(`.tab-host[data-tab="${tab}"]`).waitFor({ state: "visible" });
    await page.waitForFunction((t) => localStorage.getItem("tessavon-active-tab") === t, tab);
  }
});

/**
 * Presses Tab from `start` until the focus has passed through the element
 * `listSelector` and left it, and answers each focus within it: its
 * accessible name (or text) and whether it lies in one of the list's rows.
 */
async function tabThrough(start, listSelector, rowSelector) {
  await start.focus();
  const stops = [];
  for (let press = 0; press < 60; press += 1) {
    await page.keyboard.press("Tab");
    const at = await page.evaluate(
      ({ listSelector, rowSelector }) => {
        const el = document.activeElement;
        const list = document.querySelector(listSelector);
        if (!list || !list.contains(el)) return null;
        return {
          name: el.getAttribute("aria-label") ?? el.textContent.trim(),
          inRow: el.closest(rowSelector) !== null,
        };
      },
      { listSelector, rowSelector },
    );
    if (at) stops.push(at);
    else if (stops.length > 0) return stops;
  }
  throw new Error(`the focus never left ${listSelector}: ${JSON.stringify(stops)}`);
}

test("each list is one Tab stop whatever its rows, the arrows and the menu key work inside, and rename selects the name without its extension", async () => {
  const drive = '.tab-host[data-tab="drive"] .drive-table-wrap';
  await page.keyboard.press("Control+2");
  await waitRows(pane(), ROOT_ROWS);
  // The Drive list: the list and its column headers, none of its four rows' controls.
  const driveStops = await tabThrough(pane().getByLabel("Lọc nhanh theo tên hoặc đuôi tệp"), drive, "tbody tr");
  assert.deepEqual(driveStops.filter((s) => s.inRow), []);
  // (The split pane hides the date column at this width.)
  assert.deepEqual(
    driveStops.map((s) => s.name),
    ["Danh sách tệp Google Drive", "Chọn tất cả", "Tên tệp / Thư mục", "Kích thước"],
  );

  // Inside, the arrows move the cursor and the menu key opens that row's menu.
  await pane().locator(".drive-table-wrap").focus();
  await page.keyboard.press("End");
  await page.keyboard.press("ContextMenu");
  const menu = page.locator(".drive-context-menu");
  await menu.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("role")), "menuitem");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });

  // F2 on "ghi chú.txt" selects "ghi chú", ready to be typed over.
  await pane().locator(".drive-table-wrap").focus();
  await page.keyboard.press("End");
  await page.keyboard.press("F2");
  const field = page.locator("#rename-drive-input");
  await field.waitFor();
  const picked = await field.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd));
  assert.equal(picked, "ghi chú");
  await page.keyboard.type("nhật ký");
  assert.equal(await field.inputValue(), "nhật ký.txt");
  await page.keyboard.press("Escape");
  await field.waitFor({ state: "detached" });

  // The local list, the same way.
  const localStops = await tabThrough(
    page.getByLabel("Lọc nhanh tệp trên máy tính"),
    '.tab-host[data-tab="drive"] .pane-table-wrap',
    "tbody tr",
  );
  assert.deepEqual(localStops.filter((s) => s.inRow), []);
  assert.equal(localStops[0].name, "Danh sách tệp trên máy tính");

  // The queue with two tasks: Tab enters at the first row's first button,
  // the arrows move among the rows' buttons, Tab leaves, Shift+Tab comes
  // back to the button last used.
  await page.keyboard.press("Control+1");
  const queue = page.locator(".transfer-queue-scroll");
  // Chosen from a folder of their own: the data folder is never an upload's source.
  const chosenDir = tempDir("tessavon-places-chosen-");
  const files = ["Biên bản A.txt", "Biên bản B.txt"].map((name) => {
    const f = path.join(chosenDir, name);
    fs.writeFileSync(f, name);
    return f;
  });
  shell.dialogAnswer = files;
  await page.getByRole("button", { name: "Tải tệp lên", exact: true }).click();
  await page.locator(".transfer-row .status-chip", { hasText: "Hoàn tất" }).nth(1).waitFor({ timeout: 30000 });
  const queueStops = await tabThrough(page.getByRole("button", { name: "Chống ngủ máy" }), ".transfer-queue-scroll", ".transfer-row");
  assert.equal(queueStops.length, 1, JSON.stringify(queueStops));
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      const row = el.closest(".transfer-row");
      return row ? `${row.querySelector(".transfer-name").title}: ${el.getAttribute("aria-label")}` : null;
    });
  await page.getByRole("button", { name: "Chống ngủ máy" }).focus();
  await page.keyboard.press("Tab");
  const firstRow = await queue.locator(".transfer-row .transfer-name").first().getAttribute("title");
  const secondRow = await queue.locator(".transfer-row .transfer-name").nth(1).getAttribute("title");
  assert.equal(await focused(), `${firstRow}: Chia sẻ link`);
  await page.keyboard.press("ArrowRight");
  assert.equal(await focused(), `${firstRow}: Mở vị trí tệp`);
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), `${secondRow}: Mở vị trí tệp`);
  await page.keyboard.press("End");
  assert.equal(await focused(), `${secondRow}: Xóa khỏi danh sách`);
  await page.keyboard.press("Tab");
  assert.equal(await focused(), null);
  assert.equal(await queue.evaluate((el) => el.contains(document.activeElement)), false);
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(), `${secondRow}: Xóa khỏi danh sách`);
});
