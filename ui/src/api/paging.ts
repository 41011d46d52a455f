// The listings the back end answers page by page (the queue, a local
// folder): each page names where the next one starts, and the page asks for
// them one after another until the listing ends.

/** What every page carries besides its items. */
export interface PageTail {
  nextCursor?: string | null;
  total?: number;
}

/** Items per page the page asks for (the back end takes 1 to 10,000). */
export const PAGE_LIMIT = 5000;

/**
 * Asks for pages from the first on (`fetchPage(null)`, then each page's
 * `nextCursor`) and answers the first page with the items of every page
 * joined. A page that names no next cursor ends the listing; one that names
 * the cursor it was asked with again would never end, and fails.
 */
export async function collectPages<P extends PageTail, T>(
  fetchPage: (cursor: string | null) => Promise<P>,
  itemsOf: (page: P) => readonly T[],
): Promise<{ first: P; items: T[] }> {
  const first = await fetchPage(null);
  const items: T[] = [...(itemsOf(first) ?? [])];
  let cursor = first?.nextCursor ?? null;
  while (cursor !== null) {
    const page = await fetchPage(cursor);
    items.push(...(itemsOf(page) ?? []));
    const next = page?.nextCursor ?? null;
    if (next === cursor) throw new Error(`listing did not advance past ${cursor}`);
    cursor = next;
  }
  return { first, items };
}
