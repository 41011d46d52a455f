// Closing a modal dialog by a click on its backdrop where the engine has no
// closedby attribute (WebKitGTK): a press and a release both outside the
// dialog's box.

export interface LightDismissOptions {
  canClose?: () => boolean;
  onClose?: () => void;
}

export function supportsClosedBy(): boolean {
  return typeof HTMLDialogElement !== "undefined" && "closedBy" in HTMLDialogElement.prototype;
}

function outside(dialog: HTMLElement, e: PointerEvent): boolean {
  const box = dialog.getBoundingClientRect();
  return (
    e.clientX < box.left || e.clientX > box.right || e.clientY < box.top || e.clientY > box.bottom
  );
}

export function attachLightDismiss(
  dialog: HTMLDialogElement | null,
  options: LightDismissOptions = {},
): () => void {
  if (!dialog || supportsClosedBy()) return () => undefined;
  let startedOutside = false;
  const down = (e: PointerEvent) => {
    startedOutside = outside(dialog, e);
  };
  const up = (e: PointerEvent) => {
    const wasOutside = startedOutside;
    startedOutside = false;
    if (!wasOutside || !outside(dialog, e)) return;
    if (options.canClose && !options.canClose()) return;
    if (options.onClose) options.onClose();
    else dialog.close();
  };
  dialog.addEventListener("pointerdown", down);
  dialog.addEventListener("pointerup", up);
  return () => {
    dialog.removeEventListener("pointerdown", down);
    dialog.removeEventListener("pointerup", up);
  };
}
