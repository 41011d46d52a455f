/** What the engine answers about itself ("engine_info"). */
export interface EngineInfo {
  pid: number;
  dataDir: string;
  version: string;
  host: string;
}

export const ENGINE_LINK_TEXT = "Đã kết nối với dịch vụ chạy nền";
export const BROWSER_LINK_TEXT = "Đang điều khiển Tessavon trên máy";

/** The note's text: only when the engine runs as the background service. */
export function engineLinkText(
  info: EngineInfo | null | undefined,
  machine?: string | null,
): string | null {
  if (!info || typeof info !== "object" || info.host !== "daemon") return null;
  // In a browser the page says which machine it steers.
  if (machine) return `${BROWSER_LINK_TEXT} ${machine}`;
  return ENGINE_LINK_TEXT;
}
