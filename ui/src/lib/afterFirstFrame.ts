/**
 * Calls `shown` once the page's first frame is on the screen, two frames
 * after the first render. Returns what cancels it. (The window's cover has
 * gone already: index.html tells it when its outline is painted.)
 */
export function afterFirstFrame(shown: () => void): () => void {
  if (typeof requestAnimationFrame === "undefined") {
    shown();
    return () => {};
  }
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(shown);
  });
  return () => cancelAnimationFrame(frame);
}
