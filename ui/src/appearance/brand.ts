// The user's own texts for the brand block and the four tabs, kept in the page.
import { readStored, writeStored } from "../lib/storage";
import { KEY_BRAND } from "./tables";

export type TabId = "transfers" | "drive" | "shared" | "settings";
export const TAB_IDS: readonly TabId[] = ["transfers", "drive", "shared", "settings"];

export interface TabTexts {
  nav: string;
  title: string;
  subtitle: string;
}

export interface BrandConfig {
  title: string;
  subtitle: string;
  tabs?: Partial<Record<TabId, TabTexts>>;
}

export const DEFAULT_TAB_TEXTS: Readonly<Record<TabId, TabTexts>> = Object.freeze({
  transfers: {
    nav: "Trang chủ",
    title: "Tiến trình tải lên và tải về",
    subtitle: "Tải lên theo khối lớn song song, tải về đa luồng",
  },
  drive: {
    nav: "Tải lên",
    title: "Tải tệp lên Google Drive",
    subtitle: "Duyệt tệp trên máy tính và trên Drive, tải về đa luồng hoặc tải lên thư mục đã chọn",
  },
  shared: {
    nav: "Google Drive",
    title: "Quản lý Drive của bạn",
    subtitle: "Quản lý trọn vẹn Drive của tôi, Được chia sẻ, Bộ nhớ dùng chung và Thùng rác",
  },
  settings: {
    nav: "Cài đặt hệ thống",
    title: "Cài đặt hệ thống",
    subtitle: "Tinh chỉnh số luồng, kích thước khối, HTTP/3 QUIC và giới hạn băng thông",
  },
});

export const DEFAULT_BRAND_TITLE = "Google Drive Fake";
export const DEFAULT_BRAND_SUBTITLE = "Lạ là lên";

export function defaultBrandConfig(): BrandConfig {
  return {
    title: DEFAULT_BRAND_TITLE,
    subtitle: DEFAULT_BRAND_SUBTITLE,
    tabs: Object.fromEntries(TAB_IDS.map((id) => [id, { ...DEFAULT_TAB_TEXTS[id] }])) as Record<
      TabId,
      TabTexts
    >,
  };
}

const str = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);

// Texts earlier versions stored as their defaults, in English or half so:
// a stored one the user never changed takes today's default.
const FORMER_DEFAULTS: ReadonlySet<string> = new Set([
  "Tiến trình upload file",
  "Upload chunk lớn song song & Download đa luồng",
  "Upload File",
  "Upload File lên Google Drive",
  "Duyệt file trên máy tính & đám mây, tải về đa luồng hoặc upload vào thư mục chỉ định",
  "Tinh chỉnh số luồng, kích thước chunk, HTTP/3 QUIC và giới hạn băng thông",
]);
const tabText = (v: unknown, fallback: string) => {
  const text = str(v, fallback);
  return FORMER_DEFAULTS.has(text) ? fallback : text;
};

export function parseBrandConfig(text: string | null): BrandConfig {
  if (text === null) return defaultBrandConfig();
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return defaultBrandConfig();
  }
  const o = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const tabsIn = (o.tabs && typeof o.tabs === "object" ? o.tabs : {}) as Record<string, unknown>;
  const tabs = {} as Record<TabId, TabTexts>;
  for (const id of TAB_IDS) {
    const t = (tabsIn[id] && typeof tabsIn[id] === "object" ? tabsIn[id] : {}) as Record<
      string,
      unknown
    >;
    const d = DEFAULT_TAB_TEXTS[id];
    tabs[id] = {
      nav: tabText(t.nav, d.nav),
      title: tabText(t.title, d.title),
      subtitle: tabText(t.subtitle, d.subtitle),
    };
  }
  return {
    title: str(o.title, DEFAULT_BRAND_TITLE),
    subtitle: str(o.subtitle, DEFAULT_BRAND_SUBTITLE),
    tabs,
  };
}

export function loadBrandConfig(): BrandConfig {
  return parseBrandConfig(readStored(KEY_BRAND));
}

export function saveBrandConfig(brand: BrandConfig): void {
  writeStored(KEY_BRAND, JSON.stringify(brand));
}

export function isDefaultBrandConfig(brand: BrandConfig): boolean {
  if (brand.title !== DEFAULT_BRAND_TITLE || brand.subtitle !== DEFAULT_BRAND_SUBTITLE)
    return false;
  return TAB_IDS.every((id) => {
    const t = brand.tabs?.[id];
    const d = DEFAULT_TAB_TEXTS[id];
    return !t || (t.nav === d.nav && t.title === d.title && t.subtitle === d.subtitle);
  });
}

/** Display rules: a title falls back to its default when empty; a subtitle is hidden (null). */
export function brandTitle(brand: BrandConfig | undefined): string {
  return brand?.title?.trim() || DEFAULT_BRAND_TITLE;
}

export function brandSubtitle(brand: BrandConfig | undefined): string | null {
  const s = (brand?.subtitle ?? DEFAULT_BRAND_SUBTITLE).trim();
  return s === "" ? null : s;
}

export function tabNav(brand: BrandConfig | undefined, tab: TabId): string {
  return brand?.tabs?.[tab]?.nav?.trim() || DEFAULT_TAB_TEXTS[tab].nav;
}

export function tabTitle(brand: BrandConfig | undefined, tab: TabId): string {
  return brand?.tabs?.[tab]?.title?.trim() || DEFAULT_TAB_TEXTS[tab].title;
}

export function tabSubtitle(brand: BrandConfig | undefined, tab: TabId): string | null {
  const s = (brand?.tabs?.[tab]?.subtitle ?? DEFAULT_TAB_TEXTS[tab].subtitle).trim();
  return s === "" ? null : s;
}
