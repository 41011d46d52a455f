// What a sign-in's answer means beyond its status: the cancel a person asked
// for is not an error to show.
import { errorText } from "../ipc/bridge";

/** What start_oauth_login answers when the person cancelled the waiting sign-in. */
export const SIGN_IN_CANCELLED_TEXT = "Đã huỷ đăng nhập Google.";

/** Whether an error of a sign-in is the cancel the person asked for (no error to show). */
export function isCancelledSignIn(error: unknown): boolean {
  return errorText(error).endsWith(SIGN_IN_CANCELLED_TEXT);
}
