// The sidebar's own photo: chosen, cropped in the page, kept in local storage.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Bridge, launchBrowser, openPage, screenshot, serveDist, startServer, tempDir } from "./harness.mjs";

let server, site, browser, bridgeRef, page;

before(async () => {
  server = await startServer();
  site = await serveDist();
  bridgeRef = { current: await new Bridge(server, tempDir("tessavon-photo-")).start() };
  browser = await launchBrowser();
  ({ page } = await openPage(browser, site, bridgeRef));
});

after(async () => {
  await browser?.close();
  await bridgeRef?.current?.stop();
  await site?.close();
  await server?.stop();
});

async function pngOf(width, height) {
  const base64 = await page.evaluate(
    async ([w, h]) => {
      const canvas = new OffscreenCanvas(w, h);
      const c = canvas.getContext("2d");
      c.fillStyle = "#0369a1";
      c.fillRect(0, 0, w, h);
      c.fillStyle = "#fbbf24";
      c.fillRect(w / 4, h / 4, w / 2, h / 2);
      const blob = await canvas.convertToBlob({ type: "image/png" });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let s = "";
      for (const b of bytes) s += String.fromCharCode(b);
      return btoa(s);
    },
    [width, height],
  );
  return Buffer.from(base64, "base64");
}

const stored = (key) => page.evaluate((k) => localStorage.getItem(k), key);

test("a file that is not a picture is refused", async () => {
  await page.locator(".sidebar-photo-card").waitFor();
  await page.locator(".sidebar input[type=file]").setInputFiles({ name: "ghi chú.txt", mimeType: "text/plain", buffer: Buffer.from("x") });
  await page.locator(".sidebar-photo-card [role=alert]", { hasText: "Vui lòng chọn tệp hình ảnh hợp lệ." }).waitFor();
  assert.equal(await stored("tessavon-sidebar-photo"), null);
});

test("a picture is cropped, stored and cropped again from its source", async () => {
  await page.locator(".sidebar input[type=file]").setInputFiles({ name: "ảnh.png", mimeType: "image/png", buffer: await pngOf(1600, 900) });
  const dialog = page.locator("dialog.photo-crop-dialog");
  await dialog.waitFor({ state: "visible" });
  await dialog.getByRole("button", { name: "Vuông 1:1" }).click();
  const frame = dialog.getByLabel("Khung căn chỉnh bố cục ảnh");
  assert.equal(await frame.evaluate((f) => f.style.height), "240px");
  await dialog.getByRole("button", { name: "Phóng to 10%" }).click();
  assert.match(await dialog.innerText(), /110%/);
  await frame.focus();
  await page.keyboard.press("ArrowRight");
  await screenshot(page, "photo-crop-light");
  await dialog.getByRole("button", { name: "Lưu ảnh" }).click();
  await dialog.waitFor({ state: "hidden" });
  const card = page.locator(".sidebar-photo-card");
  assert.match(await card.getAttribute("class"), /has-photo size-square/);
  assert.match(await stored("tessavon-sidebar-photo"), /^data:image\/jpeg;base64,/);
  // The source kept for cropping again is the prepared picture, at most 1024 px wide.
  assert.match(await stored("tessavon-sidebar-photo-src"), /^data:image\/jpeg;base64,/);
  const meta = JSON.parse(await stored("tessavon-sidebar-photo-meta"));
  assert.equal(meta.sizeMode, "square");
  assert.equal(meta.zoom, 1.1);
  assert.equal(meta.offsetX, 4);
  await screenshot(page, "sidebar-photo-light");

  await page.reload();
  await card.waitFor();
  assert.match(await card.getAttribute("class"), /has-photo size-square/);
  await page.getByRole("button", { name: "Cắt & chỉnh kích thước ảnh" }).click();
  await dialog.waitFor({ state: "visible" });
  assert.match(await dialog.innerText(), /110%/);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  await page.getByRole("button", { name: "Xóa ảnh cá nhân" }).click();
  await card.getByText("Bấm để tải ảnh lên").waitFor();
  assert.equal(await stored("tessavon-sidebar-photo"), null);
  assert.equal(await stored("tessavon-sidebar-photo-meta"), null);
});

test("a stored photo that is not an image data URL is not shown", async () => {
  await page.evaluate(() => localStorage.setItem("tessavon-sidebar-photo", "https://example.com/tracker.png"));
  await page.reload();
  await page.locator(".sidebar-photo-card.is-empty").waitFor();
  assert.equal(await page.locator(".sidebar-photo-card img").count(), 0);
});
