// What the Drive and the local list do alike with a fresh listing: tell one
// that shows nothing new (so a silent refresh leaves the rows asleep), and
// keep the selection to the rows still listed.

/** Whether two listings show the same rows in the same order, compared on `fields`. */
export function sameRows<T>(
  a: readonly T[],
  b: readonly T[],
  fields: readonly (keyof T)[],
): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    for (const field of fields) if (a[i][field] !== b[i][field]) return false;
  }
  return true;
}

/** The selection without keys that left the listing; the same set when none did. */
export function keepListed<S extends ReadonlySet<string>>(
  selection: S,
  listed: readonly string[],
): S | Set<string> {
  if (selection.size === 0) return selection;
  const present = new Set(listed);
  const kept = new Set<string>();
  let dropped = false;
  for (const key of selection) {
    if (present.has(key)) kept.add(key);
    else dropped = true;
  }
  return dropped ? kept : selection;
}
