// The consent address of the sign-in that waits, as "auth:sign_in_url" tells
// it, with whether a browser was opened for it: a person whose browser did
// not open copies the address instead.
import { eventStore } from "../lib/eventStore";

export interface SignInAddress {
  url: string;
  browserOpened: boolean;
}

interface Payload {
  url?: unknown;
  browserOpened?: unknown;
}

export const signInAddressStore = eventStore<SignInAddress | null, Payload>(
  "auth:sign_in_url",
  null,
  (current, payload) =>
    payload && typeof payload.url === "string" && payload.url !== ""
      ? { url: payload.url, browserOpened: payload.browserOpened === true }
      : current,
);

/** A new sign-in starts without the last one's address. */
export function forgetSignInAddress(): void {
  signInAddressStore.update(() => null);
}
