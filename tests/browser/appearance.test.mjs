// Theme, palette, accent and brand choices live in the page and survive a
// reload; the early script applies them before the bundle runs.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Bridge, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page, shell;

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-appearance-")).start() };
  browser = await launchBrowser();
  ({ page, shell } = await openPage(browser, site, bridgeRef, { colorScheme: "light" }));
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

const meta = () => page.evaluate(() => document.querySelector('meta[name="color-scheme"]').content);
const rootStyle = (prop) => page.evaluate((p) => document.documentElement.style.getPropertyValue(p), prop);
const computed = (prop) => page.evaluate((p) => getComputedStyle(document.documentElement).getPropertyValue(p).trim(), prop);
const bodyBackground = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

test("the page follows the system until a theme is chosen", async () => {
  await page.locator(".app-shell").waitFor();
  assert.equal(await meta(), "light dark");
  assert.equal(await bodyBackground(), "rgb(245, 245, 247)");
  await page.emulateMedia({ colorScheme: "dark" });
  assert.equal(await bodyBackground(), "rgb(20, 20, 23)");
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => true);
});

test("theme, palette, accent and brand texts survive a reload", async () => {
  await page.locator(".nav-item", { hasText: "Cài đặt hệ thống" }).click();
  await page.getByRole("tab", { name: "Giao diện & Màu sắc" }).click();
  await page.locator(".settings-shell").getByRole("button", { name: "Nền tối" }).click();
  assert.equal(await meta(), "dark");
  assert.equal(shell.themes.at(-1), "dark");
  await page.getByRole("group", { name: "Chọn bảng màu nền hệ thống" }).getByRole("button", { name: "Xanh Đại dương" }).click();
  await page.locator(".settings-grid").getByRole("button", { name: "Màu nhấn Hổ phách" }).click();
  await page.getByLabel("Tên chính ở góc trái").fill("Kho Ảnh Nhà Mình");
  await page.getByLabel("Dòng phụ ở góc trái").fill("");
  await page.getByRole("group", { name: "Chọn tab chức năng để đổi tên" }).getByRole("button", { name: "Cài đặt hệ thống" }).click();
  await page.getByLabel("Tiêu đề lớn trên đầu trang").fill("Tùy chỉnh");
  assert.equal(await page.locator(".topbar h1").innerText(), "Tùy chỉnh");
  assert.equal(await page.locator(".brand-title").innerText(), "Kho Ảnh Nhà Mình");
  assert.equal(await page.locator(".brand-sub").count(), 0);
  await screenshot(page, "settings-appearance-dark");

  await page.reload();
  // Before the bundle has done anything the early script has already applied
  // the stored scheme and palette.
  await page.locator(".app-shell").waitFor();
  assert.equal(await meta(), "dark");
  assert.equal(await page.evaluate(() => document.documentElement.dataset.palette), "ocean");
  assert.equal(await bodyBackground(), "rgb(15, 23, 36)");
  assert.equal(await rootStyle("--accent"), "#d97706");
  assert.equal(await rootStyle("--accent-text"), "#fde68a");
  assert.equal(await page.locator(".brand-title").innerText(), "Kho Ảnh Nhà Mình");
  assert.equal(await page.locator(".topbar h1").innerText(), "Tùy chỉnh");
  assert.equal(await page.locator(".nav-item[aria-current=page]").innerText(), "Cài đặt hệ thống");
});

test("a custom background decides the text colour by its own luminance", async () => {
  await page.getByRole("tab", { name: "Giao diện & Màu sắc" }).click();
  await page.locator(".settings-shell").getByRole("button", { name: "Nền sáng" }).click();
  await page.getByLabel("Nhập mã màu HEX").fill("141417");
  assert.equal(await page.evaluate(() => document.documentElement.dataset.palette), "custom");
  assert.equal(await rootStyle("--bg-canvas"), "#141417");
  assert.equal(await rootStyle("--text-primary"), "#ffffff");
  assert.equal(await page.locator(".color-hint").first().innerText(), "Nền tối • Chữ trắng");
  await page.reload();
  await page.locator(".app-shell").waitFor();
  assert.equal(await bodyBackground(), "rgb(20, 20, 23)");
  assert.equal(await computed("--text-primary"), "#ffffff");
});

test("the palette popover and the quick theme button", async () => {
  await page.locator(".topbar").getByRole("button", { name: "Màu nền" }).click();
  const popover = page.getByRole("dialog", { name: "Chọn màu nền hệ thống" });
  await popover.waitFor();
  await popover.getByRole("button", { name: "Mặc định", exact: true }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.palette), "default");
  await popover.getByRole("button", { name: "Tự động" }).click();
  assert.equal(await rootStyle("--accent"), "");
  await page.keyboard.press("Escape");
  await popover.waitFor({ state: "detached" });
  // Light chosen on a light system: the quick button goes to dark, then back to the system.
  await page.locator(".topbar").getByRole("button", { name: "Nền tối" }).click();
  assert.equal(await meta(), "dark");
  await page.locator(".topbar").getByRole("button", { name: "Nền sáng" }).click();
  assert.equal(await meta(), "light dark");
  assert.equal(await page.evaluate(() => localStorage.getItem("color-scheme")), null);
});

test("screens in light and dark", async () => {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [nav, name] of [["Trang chủ", "transfers"], ["Tải lên", "drive"], ["Google Drive", "shared"], ["Cài đặt hệ thống", "settings"]]) {
      await page.locator(".nav-item", { hasText: nav }).click();
      await screenshot(page, `screen-${name}-${scheme}`);
    }
    for (const section of ["Tốc độ & Truyền tải", "Giao diện & Màu sắc", "Hệ thống & Cập nhật"]) {
      await page.getByRole("tab", { name: section }).click();
      await screenshot(page, `settings-${section.split(" ")[0].toLowerCase()}-${scheme}`);
    }
  }
  assert.equal(shell.errors.length, 0, shell.errors.join("\n"));
});
