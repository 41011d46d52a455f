import { describe, expect, it } from "vitest";
import {
  cleanReleaseNoteLine,
  EMPTY_NOTES_BULLET,
  FALLBACK_BULLET,
  formatReleaseDate,
  releaseNoteBullets,
} from "../updater/releaseNotes";

describe("releaseNoteBullets", () => {
  it.each([
    ["", [EMPTY_NOTES_BULLET]],
    ["   \n  ", [EMPTY_NOTES_BULLET]],
    ["feat(ui): new chart\r\nfix: crash on start", ["New chart", "Crash on start"]],
    ["• faster uploads", ["Faster uploads"]],
    ["- a\n* b\n\n", ["A", "B"]],
    ["fix:\nchore(x):", [FALLBACK_BULLET]],
    ["fix:", [FALLBACK_BULLET]],
    ["faster uploads; fewer retries", ["Faster uploads", "Fewer retries"]],
    ["a;b", ["A;b"]],
    ["<b>bold</b> <script>x</script>", ["<b>bold</b> <script>x</script>"]],
  ])("%j", (notes, bullets) => expect(releaseNoteBullets(notes)).toEqual(bullets));

  it("splits a line longer than 80 characters at commas only into at least three parts", () => {
    const three =
      "faster uploads for very large files, fewer retries on flaky links, new chart view";
    expect(three.length).toBe(81);
    expect(releaseNoteBullets(three)).toHaveLength(3);
    const two = "faster uploads for very large files and fewer retries on flaky links, new chart!!";
    expect(two.length).toBeGreaterThan(80);
    expect(releaseNoteBullets(two)).toHaveLength(1);
    const eighty = three.slice(0, 80);
    expect(releaseNoteBullets(eighty)).toHaveLength(1);
  });

  it("cleans prefixes ignoring case and upper-cases the first letter", () => {
    expect(cleanReleaseNoteLine("  FEAT(Scope): thêm tính năng ")).toBe("Thêm tính năng");
    expect(cleanReleaseNoteLine("--- perf: speed")).toBe("Speed");
    expect(cleanReleaseNoteLine("-no space")).toBe("-no space");
  });
});

describe("formatReleaseDate", () => {
  it("formats a date in vi-VN and refuses what is not one", () => {
    expect(formatReleaseDate(null)).toBeNull();
    expect(formatReleaseDate("not a date")).toBeNull();
    expect(formatReleaseDate("2026-12-01T10:00:00Z")).toMatch(/2026/);
  });
});
