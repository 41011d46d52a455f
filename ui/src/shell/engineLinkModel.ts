/**
 * What a window attached to the background service says about that link
 * ("engine:link"): lost and reconnecting, back again, or given up for an
 * engine of the window's own.
 */
import type { EngineLinkPayload } from "../ipc/engineLink";

export interface EngineLinkNotice {
  text: string;
  /** Stays until the next change (the link is down), or fades after a while. */
  lasting: boolean;
  tone: "warning" | "info" | "danger";
}

export const ENGINE_LOST_TEXT = "Mất kết nối với Tessavon chạy nền; đang kết nối lại";
export const ENGINE_BACK_TEXT = "Đã kết nối lại với Tessavon chạy nền.";
export const ENGINE_HOSTED_TEXT = "Tessavon chạy nền không trở lại; cửa sổ này tự chạy bộ máy.";
export const ENGINE_FAILED_TEXT =
  "Tessavon chạy nền không trở lại và cửa sổ này không tự chạy được bộ máy";

/** The notice for one change of the link, or null for a payload it cannot read. */
export function engineLinkNotice(payload: unknown): EngineLinkNotice | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Partial<EngineLinkPayload>;
  switch (p.state) {
    case "lost": {
      const limit =
        typeof p.limitSeconds === "number" && p.limitSeconds > 0
          ? ` (tối đa ${Math.ceil(p.limitSeconds)} giây)…`
          : "…";
      return { text: ENGINE_LOST_TEXT + limit, lasting: true, tone: "warning" };
    }
    case "reconnected":
      return { text: ENGINE_BACK_TEXT, lasting: false, tone: "info" };
    case "hosting":
      return { text: ENGINE_HOSTED_TEXT, lasting: false, tone: "info" };
    case "failed":
      return {
        text: p.reason ? `${ENGINE_FAILED_TEXT}: ${p.reason}` : `${ENGINE_FAILED_TEXT}.`,
        lasting: true,
        tone: "danger",
      };
    default:
      return null;
  }
}
