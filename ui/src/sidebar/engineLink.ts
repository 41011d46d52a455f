/** What the engine answers about itself ("engine_info"). */
export interface EngineInfo {
  pid: number;
  dataDir: string;
  version: string;
  host: string;
}

export const ENGINE_LINK_TEXT = "Đã kết nối với dịch vụ chạy nền";

/** The note's text: only when the engine runs as the background service. */
export function engineLinkText(info: EngineInfo | null | undefined): string | null {
  if (!info || typeof info !== "object" || info.host !== "daemon") return null;
  return ENGINE_LINK_TEXT;
}
