// The keys that move between places, as file managers have them: Alt+↑ and
// Backspace lead to the parent folder. Backspace only outside a text field,
// where it deletes what is typed.

function isTextField(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const el = target as HTMLElement;
  const tag = el.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") {
    const type = (el as HTMLInputElement).type;
    return !["checkbox", "radio", "button", "submit", "range", "file"].includes(type);
  }
  return el.isContentEditable === true;
}

export function isParentKey(
  e: Pick<KeyboardEvent, "key" | "altKey" | "ctrlKey" | "metaKey" | "shiftKey" | "target">,
): boolean {
  if (e.ctrlKey || e.metaKey || e.shiftKey) return false;
  if (e.key === "ArrowUp") return e.altKey;
  return e.key === "Backspace" && !e.altKey && !isTextField(e.target);
}
