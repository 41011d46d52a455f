// What the Drive browser tests share: a signed-in page in front of a seeded
// Drive, and a few ways to look at it as a person does.
import assert from "node:assert/strict";
import { Bridge, CLIENT_ID, CLIENT_SECRET, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir, waitValue } from "./harness.mjs";

export const EMAIL = "an@example.com";

/** A picture whose bytes survive the seed's JSON text, so thumbnails and previews really draw. */
export const SVG_PICTURE = (fill) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120"><rect width="160" height="120" fill="${fill}"/></svg>`;

export async function startDriveSession(prefix, seedSpec, options = {}) {
  const server = await startServer();
  const site = await serveDist();
  const dataDir = tempDir(prefix);
  const bridgeRef = { current: await new Bridge(server, dataDir).start() };
  const configured = await bridgeRef.current.call("save_oauth_config", { clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
  assert.ok(configured.ok, JSON.stringify(configured));
  const ids = await server.seed(seedSpec);
  const browser = await launchBrowser();
  const { page, context, shell } = await openPage(browser, site, bridgeRef, options);
  return {
    server, site, dataDir, bridgeRef, browser, page, context, shell, ids,
    async stop() {
      await browser.close();
      await bridgeRef.current.stop();
      await site.close();
      await server.stop();
    },
  };
}

/** Signs in from the Drive tab's own empty state, through the test server's consent. */
export async function signInFromDriveTab(page, server, tab = "Tải lên") {
  await openTab(page, tab);
  const host = tabHost(page, tab);
  const box = host.locator(".drive-signed-out");
  await box.getByText("Bạn chưa đăng nhập Google Drive").waitFor();
  await server.queueAccount({ email: EMAIL, name: "An Nguyễn", limit: "16106127360", usage: "1024" });
  await box.locator(".btn-google").click();
  await host.locator(".drive-pane").waitFor({ timeout: 30000 });
}

const TAB_IDS = { "Tải lên": "drive", "Google Drive": "shared" };

export function tabHost(page, tab) {
  return page.locator(`.tab-host[data-tab="${TAB_IDS[tab]}"]`);
}

export async function openTab(page, tab) {
  await page.locator(".nav-item .nav-label", { hasText: new RegExp(`^${tab}$`) }).click();
  await tabHost(page, tab).waitFor({ state: "visible" });
}

/** The names of the rows shown, in order. */
export async function rowNames(pane) {
  return pane.locator(".drive-table tbody tr td.col-name .drive-name-cell").allTextContents().then((l) => l.map((t) => t.trim()));
}

export async function waitRows(pane, names) {
  await waitValue(() => rowNames(pane), names);
}

export async function crumbs(pane) {
  return (await pane.locator(".breadcrumb .breadcrumb-btn").allInnerTexts()).map((t) => t.trim());
}

export async function waitCrumbs(pane, names) {
  await waitValue(() => crumbs(pane), names);
}

export async function shots(page, name) {
  await screenshot(page, `${name}-light-1220`);
  await page.emulateMedia({ colorScheme: "dark" });
  await screenshot(page, `${name}-dark-1220`);
  await page.setViewportSize({ width: 860, height: 790 });
  await screenshot(page, `${name}-dark-860`);
  await page.emulateMedia({ colorScheme: "light" });
  await screenshot(page, `${name}-light-860`);
  await page.setViewportSize({ width: 1220, height: 790 });
}

export async function item(server, id) {
  const state = await server.driveState();
  return state.items.find((i) => i.id === id) ?? null;
}
