// A big Drive folder left open, as a person meets it: the page's quiet
// refresh asks Drive what changed instead of listing every row again, keeps
// the selection and the place the list was scrolled to, and shows a file
// added, renamed or deleted on Drive after the next refresh, mending those
// rows without listing the folder again.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { signInFromDriveTab, startDriveSession, tabHost } from "./drive_common.mjs";

const COUNT = 400;
const REFRESH_MS = 20_000;
let s, page, shell, server, ids;

before(async () => {
  const items = [{ ref: "store", name: "Kho", folder: true }];
  for (let i = 1; i <= COUNT; i += 1) {
    items.push({ name: `tệp ${String(i).padStart(3, "0")}.txt`, parent: "store", content: "x" });
  }
  s = await startDriveSession("tessavon-drive-refresh-", { items }, { clock: true });
  ({ page, shell, server, ids } = s);
  await page.setViewportSize({ width: 1220, height: 790 });
  await signInFromDriveTab(page, server);
});

after(async () => {
  await s?.stop();
});

const pane = () => tabHost(page, "Tải lên").locator(".drive-pane");
const list = () => pane().locator(".drive-table-wrap");
const meta = () => pane().locator(".filter-meta");
const calls = (name) => shell.calls[name] ?? 0;

/**
 * Moves the page's clock past one refresh and waits for what it asked: each
 * command of `asked` once more (a call reaches the harness some time after
 * the page's timer fired, later still on a busy machine), then its answers.
 */
async function nextRefresh(...asked) {
  const before = asked.map(calls);
  await page.clock.runFor(REFRESH_MS + 500);
  const end = Date.now() + 60_000;
  while (asked.some((name, i) => calls(name) <= before[i])) {
    if (Date.now() > end) throw new Error(`the refresh did not ask ${asked.join(", ")}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  await shell.settled();
}

test("an open folder refreshes from the change feed, keeping the selection and the scroll", async () => {
  await pane().getByRole("button", { name: "Kho", exact: true }).click();
  await meta().filter({ hasText: `${COUNT} mục` }).waitFor();
  await list().evaluate((w) => {
    w.scrollTop = 3000;
  });
  // A row far down the folder, in sight once the list has moved there.
  const chosen = pane().locator('.drive-table tbody tr[data-index="70"]');
  await chosen.waitFor();
  const name = (await chosen.locator(".drive-name-cell").textContent()).trim();
  await pane().getByRole("checkbox", { name: `Chọn ${name}` }).check();
  const scrolled = await list().evaluate((w) => w.scrollTop);
  assert.ok(scrolled > 2000, `scrolled to ${scrolled}`);

  // The first refresh in the folder takes a token, then lists it whole.
  await nextRefresh("list_drive_changes", "list_drive_files");
  const whole = calls("list_drive_files");
  assert.ok(calls("list_drive_changes") >= 1, "the feed's token was taken");

  // Nothing changed on Drive: the next refresh reads the feed and lists nothing.
  const feedReads = calls("list_drive_changes");
  await nextRefresh("list_drive_changes");
  assert.equal(calls("list_drive_changes"), feedReads + 1);
  assert.equal(calls("list_drive_files"), whole);

  // A file added, one renamed and one deleted on Drive (none of them the
  // selected one) show after the next refresh, with no listing.
  const state = await server.driveState();
  const idOf = (n) => state.items.find((i) => i.name === n).id;
  assert.notEqual(name, "tệp 002.txt");
  assert.notEqual(name, "tệp 003.txt");
  await server.seed({ items: [{ name: "tệp 000 mới.txt", parent: ids.store, content: "y" }] });
  await server.changeOnDrive({ id: idOf("tệp 002.txt"), name: "tệp 002 đổi tên.txt" });
  await server.changeOnDrive({ id: idOf("tệp 003.txt"), remove: true });
  await nextRefresh("list_drive_changes");
  assert.equal(calls("list_drive_files"), whole);
  assert.equal(calls("list_drive_changes"), feedReads + 2);
  await meta().filter({ hasText: `${COUNT} mục` }).waitFor();
  // The selection and the scroll are where they were.
  assert.equal(await pane().getByRole("checkbox", { name: `Chọn ${name}` }).isChecked(), true);
  // The new file sorts above and one row above is gone: Chromium's scroll
  // anchoring may or may not move the list by a row, so the rows in sight
  // stay or shift by one.
  const row = await chosen.evaluate((r) => r.getBoundingClientRect().height);
  const now = await list().evaluate((w) => w.scrollTop);
  assert.ok(Math.abs(now - scrolled) <= row + 1, `scrolled to ${now}, was ${scrolled}, a row is ${row}`);
  await list().evaluate((w) => {
    w.scrollTop = 0;
  });
  const cell = (text) => pane().locator(".drive-name-cell", { hasText: text });
  await cell("tệp 000 mới.txt").waitFor();
  await cell("tệp 002 đổi tên.txt").waitFor();
  assert.equal(await cell("tệp 003.txt").count(), 0);
  assert.equal(await cell("tệp 002.txt").count(), 0);
});
