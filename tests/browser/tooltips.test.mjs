// Tooltips are the page's own: shown for an element's title while the
// pointer rests on it (the engine's own is kept from showing), gone at a
// click, and inside the window even for an element at its edge.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Bridge, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page;

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-tooltips-")).start() };
  browser = await launchBrowser();
  ({ page } = await openPage(browser, site, bridgeRef));
  await page.locator(".signin-banner").waitFor();
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

test("an element's title shows in the page's tooltip, inside the window, and a click hides it", async () => {
  await page.setViewportSize({ width: 960, height: 620 });
  // The titled element nearest the window's right edge.
  const marked = await page.evaluate(() => {
    let best = null;
    for (const el of document.querySelectorAll("[title]")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || r.right > window.innerWidth) continue;
      if (!best || r.right > best.right) best = { el, right: r.right };
    }
    best.el.setAttribute("data-tip-test", "");
    return { title: best.el.getAttribute("title"), right: best.right };
  });
  assert.ok(marked.right > 700, `the rightmost titled element ends at ${marked.right}`);
  const el = page.locator("[data-tip-test]");
  await el.hover();
  // Held aside while the pointer rests on it: the engine has nothing to show.
  assert.equal(await el.getAttribute("title"), null);
  const tip = page.locator(".page-tooltip");
  await tip.waitFor({ state: "visible" });
  assert.equal(await tip.innerText(), marked.title);
  const box = await tip.boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 960 && box.y >= 0 && box.y + box.height <= 620, JSON.stringify(box));
  await screenshot(page, "tooltip-edge-light-960");

  // The press hides it at once (released elsewhere: no button acts).
  await page.mouse.down();
  await tip.waitFor({ state: "detached" });
  await page.mouse.move(5, 600);
  await page.mouse.up();
  // The title is back once the pointer leaves.
  assert.equal(await el.getAttribute("title"), marked.title);
});
