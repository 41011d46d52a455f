import { useCallback, useState } from "react";
import { commandApi } from "../api/commandApi";
import { isCancelledSignIn } from "../api/signIn";
import type { AuthStatus } from "../api/types";
import { errorText } from "../ipc/bridge";
import { toast } from "../lib/toast";
import { forgetSignInAddress } from "../stores/signInAddress";

/** Where a sign-in shows its address and cancel while it waits. */
export type SignInPlace = "banner" | "dialog";

export interface SignInRequest {
  place: SignInPlace;
  /** Why a screen asks for a sign-in (said in the dialog); null: the person asked for it. */
  reason?: string | null;
}

/**
 * The account actions of the page: sign-in (or the OAuth dialog when no
 * client is configured), its cancel, switching, removing and signing out.
 * Each answers the new status through `setAuth` and a failure through
 * `setError`.
 */
export function useAccounts(
  configured: boolean,
  setAuth: (status: AuthStatus) => void,
  setError: (text: string | null) => void,
  openSetup: (reason: string | null) => void,
) {
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState<SignInRequest | null>(null);

  const startSignIn = useCallback(
    async (request: SignInRequest) => {
      setError(null);
      if (!configured) {
        openSetup(request.reason ?? null);
        return;
      }
      setBusy(true);
      setWaiting(request);
      forgetSignInAddress();
      try {
        setAuth(await commandApi.startOAuthLogin());
      } catch (error) {
        if (!isCancelledSignIn(error)) setError(errorText(error));
      } finally {
        setBusy(false);
        setWaiting(null);
      }
    },
    [configured, setAuth, setError, openSetup],
  );

  // The waiting sign-in's listener closes at once; start_oauth_login then
  // answers the cancel, which ends `busy` above.
  const cancelSignIn = useCallback(() => {
    commandApi.cancelSignIn().catch((error) => setError(errorText(error)));
  }, [setError]);

  const run = useCallback(
    async (action: () => Promise<AuthStatus>, done: (status: AuthStatus) => void) => {
      setError(null);
      setBusy(true);
      try {
        const status = await action();
        setAuth(status);
        done(status);
      } catch (error) {
        setError(errorText(error));
      } finally {
        setBusy(false);
      }
    },
    [setAuth, setError],
  );

  const switchAccount = useCallback(
    (email: string) =>
      run(
        () => commandApi.switchGoogleAccount(email),
        (status) => toast.success(`Đã chuyển sang ${status.userEmail || email}`),
      ),
    [run],
  );

  // With `cancelTasks` the account's unfinished tasks are cancelled first;
  // without it the back end refuses while any remain.
  const removeAccount = useCallback(
    (email: string, cancelTasks?: boolean) =>
      run(
        () => commandApi.removeGoogleAccount(email, cancelTasks),
        () => toast.info(`Đã gỡ tài khoản ${email}`),
      ),
    [run],
  );

  const signOut = useCallback(async () => {
    setError(null);
    try {
      const status = await commandApi.signOut();
      setAuth(status);
      if (status.authenticated && status.userEmail)
        toast.info(`Đã chuyển sang ${status.userEmail}`);
    } catch (error) {
      setError(errorText(error));
    }
  }, [setAuth, setError]);

  return { busy, waiting, startSignIn, cancelSignIn, switchAccount, removeAccount, signOut };
}
