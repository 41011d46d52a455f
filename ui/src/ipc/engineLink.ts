/**
 * The page's link to the engine ("engine:link"): a window attached to the
 * background service hears of it from the window, a page in a browser from
 * its event stream. What an answer given while the engine was away looks
 * like is said here too, so every screen can drop such an answer once the
 * engine is back.
 */

export interface EngineLinkPayload {
  state: "lost" | "reconnected" | "hosting" | "failed";
  limitSeconds?: number;
  pid?: number;
  reason?: string;
}

/** The window's answer to a press while its engine restarts. */
export const ENGINE_RESTARTING_TEXT = "Tessavon chạy nền đang khởi động lại";
/** The page's answer to a press while the server does not answer. */
export const SERVER_AWAY_TEXT = "Tessavon trên máy chủ không trả lời";

/** Whether an error shown was caused by the engine being away (and goes once it is back). */
export function isOutageText(text: string): boolean {
  return text.includes(ENGINE_RESTARTING_TEXT) || text.includes(SERVER_AWAY_TEXT);
}

/** Whether the page must read its state again: the engine it shows may have changed meanwhile. */
export function engineLinkNeedsReload(payload: unknown): boolean {
  if (!payload || typeof payload !== "object") return false;
  const state = (payload as Partial<EngineLinkPayload>).state;
  return state === "reconnected" || state === "hosting";
}
