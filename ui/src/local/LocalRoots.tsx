// The shortcut chips to the folders the listing names as the computer's
// roots; the one open now is marked.
import type { LocalListing } from "../api/types";

export function LocalRoots(props: {
  roots: LocalListing["roots"] | undefined;
  currentPath: string;
  onOpen: (path: string) => void;
}) {
  return (
    <div className="local-roots" aria-label="Lối tắt thư mục máy tính">
      {(props.roots ?? []).map((root) => (
        <button
          type="button"
          key={root.path}
          className={root.path === props.currentPath ? "local-root-chip active" : "local-root-chip"}
          title={root.path}
          onClick={() => props.onOpen(root.path)}
        >
          {root.name}
        </button>
      ))}
    </div>
  );
}
