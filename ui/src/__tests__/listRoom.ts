// jsdom lays nothing out: a windowed file list would see a scroller 0 px
// tall and show no row. The lists' scrollers get a window's height; rows
// still measure 0 px, so every row of a small test list is shown.
export function giveFileListsRoom(height = 600): void {
  const original = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight");
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      if (this.classList.contains("file-list")) return height;
      return original?.get ? (original.get.call(this) as number) : 0;
    },
  });
}
