// The card of a file or folder in the tile view of both file panes: a
// selection box, the picture (a button when it opens something), the name
// (a button for a folder) and a footer with the size, the date and actions.
import { Folder } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import { FileName } from "./FileName";
import "./fileCard.css";

export interface FileCardProps {
  name: string;
  isFolder: boolean;
  selected: boolean;
  onToggle: () => void;
  /** The tile picture. */
  media: ReactNode;
  /** What a press on the picture does (open the folder or preview), if anything. */
  onMedia: (() => void) | null;
  onOpenFolder: () => void;
  meta: string;
  actions: ReactNode;
  onContextMenu?: (e: MouseEvent) => void;
}

export function FileCard(props: FileCardProps) {
  const { name, isFolder, selected } = props;
  return (
    <div
      className={selected ? "drive-card selected" : "drive-card"}
      onContextMenu={props.onContextMenu}
    >
      <div className="drive-card-top">
        <input
          type="checkbox"
          className="drive-card-check"
          aria-label={`Chọn ${name}`}
          checked={selected}
          onChange={props.onToggle}
        />
        {props.onMedia ? (
          <button
            type="button"
            className="drive-card-media-btn"
            aria-label={isFolder ? `Mở thư mục ${name}` : `Xem trước ảnh ${name}`}
            onClick={props.onMedia}
          >
            {props.media}
          </button>
        ) : (
          <div className="drive-card-media-static">{props.media}</div>
        )}
      </div>
      <div className="drive-card-body">
        {isFolder ? (
          <button
            type="button"
            className="drive-card-title drive-card-folder-link"
            title={name}
            onClick={props.onOpenFolder}
          >
            <Folder size={14} aria-hidden="true" />
            <span>{name}</span>
          </button>
        ) : (
          <div className="drive-card-title" title={name}>
            <FileName name={name} />
          </div>
        )}
        <div className="drive-card-footer">
          <span className="drive-card-meta">{props.meta}</span>
          <span className="drive-card-actions">{props.actions}</span>
        </div>
      </div>
    </div>
  );
}
