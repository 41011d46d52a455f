// A React root in jsdom for a test: a host element in the document and the
// dialog methods jsdom lacks, so the one dialog primitive opens and closes as
// in a browser.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** jsdom has no showModal/close on <dialog>: the open attribute and the close event stand in. */
export function standInDialogMethods(): void {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.removeAttribute("open");
    this.dispatchEvent(new Event("close"));
  };
}

export interface DomHost {
  host: HTMLDivElement;
  root: Root;
}

/** A fresh host in the document with the dialog stand-ins, for beforeEach. */
export function mountDomHost(): DomHost {
  standInDialogMethods();
  const host = document.createElement("div");
  document.body.append(host);
  return { host, root: createRoot(host) };
}

/** Unmounts and removes a host made by mountDomHost, for afterEach. */
export async function unmountDomHost({ host, root }: DomHost): Promise<void> {
  await act(async () => root.unmount());
  host.remove();
}
