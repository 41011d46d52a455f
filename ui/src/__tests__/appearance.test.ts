import { describe, expect, it } from "vitest";
import {
  readAccentPreset,
  readCustomAccent,
  readCustomBg,
  readPalette,
  readPreference,
  surfaceAndAccentStyle,
} from "../appearance/apply";
import {
  isDefaultBrandConfig,
  parseBrandConfig,
  defaultBrandConfig,
  DEFAULT_TAB_TEXTS,
  tabTitle,
  tabSubtitle,
  brandSubtitle,
  brandTitle,
} from "../appearance/brand";
import { contrastHint, normalizeHexInput } from "../appearance/ColorPicker";
import { colorMix, hexToHsv, hsvToHex, isValidColor, relativeLuminance } from "../appearance/color";
import { quickToggleTarget } from "../appearance/useAppearance";

const reader = (values: Record<string, string>) => (key: string) => values[key] ?? null;

describe("colours", () => {
  it.each([
    ["#0369a1", true],
    ["#ABCDEF", true],
    ["#abc", false],
    ["0369a1", false],
    ["#0369a1 ", false],
    ["#gggggg", false],
  ])("%s valid is %s", (c, ok) => expect(isValidColor(c)).toBe(ok));
  it("relative luminance follows WCAG 2.0", () => {
    expect(relativeLuminance("#ffffff")).toBeCloseTo(1, 6);
    expect(relativeLuminance("#000000")).toBe(0);
    expect(relativeLuminance("#808080")).toBeCloseTo(0.2158605, 6);
    expect(relativeLuminance("#fbbf24")).toBeGreaterThan(0.42);
    expect(relativeLuminance("bad")).toBe(0.5);
  });
  it("writes sRGB mixes", () =>
    expect(colorMix("#123456", 88, "#ffffff")).toBe("color-mix(in srgb, #123456 88%, #ffffff)"));
  it.each(["#ff0000", "#00ff00", "#0000ff", "#0369a1", "#eef4fb", "#141417", "#ffffff", "#000000"])(
    "HSV round trip of %s",
    (c) => expect(hsvToHex(hexToHsv(c))).toBe(c),
  );
  it("hue 360 converts like hue 0, and an invalid text gives the default HSV", () => {
    expect(hsvToHex({ h: 360, s: 1, v: 1 })).toBe("#ff0000");
    expect(hexToHsv("#abc")).toEqual({ h: 210, s: 0.5, v: 0.9 });
    expect(hsvToHex({ h: 10, s: 2, v: -1 })).toBe("#000000");
  });
});

describe("readers", () => {
  it("take only accepted values", () => {
    expect(readPreference(reader({ "color-scheme": "dark" }))).toBe("dark");
    expect(readPreference(reader({ "color-scheme": "Dark" }))).toBe("system");
    expect(readPalette(reader({ "tessavon-surface-palette": "OCEAN" }))).toBe("default");
    expect(readPalette(reader({ "tessavon-surface-palette": "ocean" }))).toBe("ocean");
    expect(readPalette(reader({ "tessavon-surface-palette": "custom" }))).toBe("custom");
    expect(readCustomBg(reader({ "tessavon-custom-bg": "#abc" }))).toBe("#eef4fb");
    expect(readAccentPreset(reader({ "tessavon-accent-preset": "amber" }))).toBe("amber");
    expect(readAccentPreset(reader({ "tessavon-accent-preset": "gold" }))).toBe("auto");
    expect(readCustomAccent(reader({}))).toBe("#0369a1");
  });
});

describe("surface and accent", () => {
  const base = {
    palette: "default",
    customBg: "#eef4fb",
    accentPreset: "auto",
    customAccent: "#0369a1",
    resolved: "light" as const,
  };
  it("a dark custom background gives white text and lighter surfaces, even in the light preference", () => {
    const s = surfaceAndAccentStyle({ ...base, palette: "custom", customBg: "#141417" });
    expect(s["--bg-canvas"]).toBe("#141417");
    expect(s["--bg-surface"]).toBe("color-mix(in srgb, #141417 88%, #ffffff)");
    expect(s["--bg-elevated"]).toBe("color-mix(in srgb, #141417 80%, #ffffff)");
    expect(s["--text-primary"]).toBe("#ffffff");
    expect(s["--border-subtle"]).toBe("rgba(255, 255, 255, 0.14)");
  });
  it("a light custom background gives dark text also in the dark preference", () => {
    const s = surfaceAndAccentStyle({
      ...base,
      palette: "custom",
      customBg: "#f5f5f7",
      resolved: "dark",
    });
    expect(s["--text-primary"]).toBe("#111114");
    expect(s["--bg-surface"]).toBe("color-mix(in srgb, #f5f5f7 16%, #ffffff)");
    expect(s["--bg-elevated"]).toBe("color-mix(in srgb, #f5f5f7 88%, #000000)");
    expect(s["--glass-bg"]).toBe("color-mix(in srgb, #f5f5f7 80%, transparent)");
  });
  it("a named palette removes the nine surface properties and auto the three accent ones", () => {
    const s = surfaceAndAccentStyle({ ...base, palette: "ocean" });
    for (const p of [
      "--bg-canvas",
      "--bg-surface",
      "--text-primary",
      "--border-strong",
      "--accent",
      "--accent-text",
      "--accent-contrast",
    ])
      expect(s[p]).toBeNull();
  });
  it("amber in dark and light", () => {
    expect(
      surfaceAndAccentStyle({ ...base, accentPreset: "amber", resolved: "dark" }),
    ).toMatchObject({
      "--accent": "#d97706",
      "--accent-text": "#fde68a",
      "--accent-contrast": "#ffffff",
    });
    expect(surfaceAndAccentStyle({ ...base, accentPreset: "amber" })).toMatchObject({
      "--accent": "#b45309",
      "--accent-text": "#b45309",
      "--accent-contrast": "#ffffff",
    });
  });
  it("a custom accent's contrast switches above 0.42, its text by the theme or the custom background", () => {
    expect(
      surfaceAndAccentStyle({ ...base, accentPreset: "custom", customAccent: "#fbbf24" }),
    ).toMatchObject({
      "--accent": "#fbbf24",
      "--accent-text": "color-mix(in srgb, #fbbf24 85%, #000000)",
      "--accent-contrast": "#090d16",
    });
    expect(
      surfaceAndAccentStyle({
        ...base,
        accentPreset: "custom",
        customAccent: "#0369a1",
        resolved: "dark",
      }),
    ).toMatchObject({
      "--accent-text": "color-mix(in srgb, #0369a1 55%, #ffffff)",
      "--accent-contrast": "#ffffff",
    });
    expect(
      surfaceAndAccentStyle({
        ...base,
        palette: "custom",
        customBg: "#141417",
        accentPreset: "custom",
        resolved: "light",
      })["--accent-text"],
    ).toBe("color-mix(in srgb, #0369a1 55%, #ffffff)");
    expect(
      surfaceAndAccentStyle({ ...base, accentPreset: "custom", customAccent: "#12" })["--accent"],
    ).toBeNull();
  });
  it("between 0.32 and 0.42 the hint says black text while buttons keep white", () => {
    const mid = "#38b4b4"; // luminance about 0.37
    const l = relativeLuminance(mid);
    expect(l).toBeGreaterThan(0.32);
    expect(l).toBeLessThanOrEqual(0.42);
    expect(contrastHint("accent", mid)).toBe("Nút chữ đen");
    expect(
      surfaceAndAccentStyle({ ...base, accentPreset: "custom", customAccent: mid })[
        "--accent-contrast"
      ],
    ).toBe("#ffffff");
    expect(contrastHint("background", "#141417")).toBe("Nền tối • Chữ trắng");
    expect(contrastHint("background", "#f5f5f7")).toBe("Nền sáng • Chữ đen");
  });
});

describe("quick toggle", () => {
  it.each([
    ["dark", "dark", "light", "light"] as const,
    ["dark", "light", "light", "system"] as const,
    ["light", "light", "dark", "dark"] as const,
    ["light", "dark", "dark", "system"] as const,
  ])("resolved %s, system %s", (resolved, system, _target, expected) =>
    expect(quickToggleTarget(resolved, system)).toBe(expected),
  );
  it("from a dark system with preference light it goes back to system", () =>
    expect(quickToggleTarget("light", "dark")).toBe("system"));
});

describe("hex field", () => {
  it("trims and adds #", () => {
    expect(normalizeHexInput(" ABCDEF ")).toBe("#ABCDEF");
    expect(normalizeHexInput("#12")).toBe("#12");
  });
});

describe("brand texts", () => {
  it("keeps strings and falls back per field", () => {
    const b = parseBrandConfig(
      JSON.stringify({ title: 42, subtitle: "Phụ", tabs: { transfers: { nav: "Nhà", title: 7 } } }),
    );
    expect(b.title).toBe("Google Drive Fake");
    expect(b.subtitle).toBe("Phụ");
    expect(b.tabs?.transfers).toEqual({
      nav: "Nhà",
      title: DEFAULT_TAB_TEXTS.transfers.title,
      subtitle: DEFAULT_TAB_TEXTS.transfers.subtitle,
    });
    expect(b.tabs?.drive).toEqual(DEFAULT_TAB_TEXTS.drive);
  });
  it("a stored former default in English takes today's text; the user's own text stays", () => {
    const b = parseBrandConfig(
      JSON.stringify({
        tabs: {
          drive: { nav: "Upload File", title: "Upload File lên Google Drive", subtitle: "Của tôi" },
          transfers: { nav: "Upload", title: "Tiến trình upload file" },
        },
      }),
    );
    expect(b.tabs?.drive).toEqual({
      nav: "Tải lên",
      title: "Tải tệp lên Google Drive",
      subtitle: "Của tôi",
    });
    expect(b.tabs?.transfers?.nav).toBe("Upload");
    expect(b.tabs?.transfers?.title).toBe(DEFAULT_TAB_TEXTS.transfers.title);
  });
  it("an unparsable text gives all defaults", () =>
    expect(parseBrandConfig("{")).toEqual(defaultBrandConfig()));
  it("default detection allows missing tab entries", () => {
    expect(isDefaultBrandConfig({ title: "Google Drive Fake", subtitle: "Lạ là lên" })).toBe(true);
    expect(isDefaultBrandConfig(defaultBrandConfig())).toBe(true);
    const edited = defaultBrandConfig();
    edited.tabs!.settings = { ...edited.tabs!.settings!, subtitle: "" };
    expect(isDefaultBrandConfig(edited)).toBe(false);
  });
  it("display rules: empty titles fall back, empty subtitles hide", () => {
    const b = {
      title: "  ",
      subtitle: "  ",
      tabs: { drive: { nav: "", title: " ", subtitle: "" } },
    };
    expect(brandTitle(b)).toBe("Google Drive Fake");
    expect(brandSubtitle(b)).toBeNull();
    expect(tabTitle(b, "drive")).toBe(DEFAULT_TAB_TEXTS.drive.title);
    expect(tabSubtitle(b, "drive")).toBeNull();
    expect(tabSubtitle(b, "shared")).toBe(DEFAULT_TAB_TEXTS.shared.subtitle);
  });
});
