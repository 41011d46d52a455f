// The list / tiles switch of the Drive browser and the local pane.
import { LayoutGrid, List } from "lucide-react";
import "./viewToggle.css";

export type ViewMode = "list" | "grid";

export interface ViewToggleProps {
  mode: ViewMode;
  onChange: (mode: ViewMode) => void;
  label: string;
}

export function ViewToggle({ mode, onChange, label }: ViewToggleProps) {
  return (
    <div className="view-toggle" role="group" aria-label={label}>
      <button
        type="button"
        className={mode === "list" ? "view-toggle-btn active" : "view-toggle-btn"}
        aria-pressed={mode === "list"}
        aria-label="Danh sách"
        title="Xem dạng danh sách"
        onClick={() => onChange("list")}
      >
        <List size={14} aria-hidden="true" />
        <span className="view-toggle-text">Danh sách</span>
      </button>
      <button
        type="button"
        className={mode === "grid" ? "view-toggle-btn active" : "view-toggle-btn"}
        aria-pressed={mode === "grid"}
        aria-label="Dạng thẻ"
        title="Xem dạng thẻ và ảnh thu nhỏ"
        onClick={() => onChange("grid")}
      >
        <LayoutGrid size={14} aria-hidden="true" />
        <span className="view-toggle-text">Dạng thẻ</span>
      </button>
    </div>
  );
}
