// The right-click menu of a Drive row or card.
import {
  Download,
  Eye,
  FolderInput,
  Pencil,
  RotateCcw,
  Share2,
  ShieldOff,
  Trash2,
} from "lucide-react";
import { type ReactNode, useEffect, useRef } from "react";
import type { DriveFile } from "../api/types";
import { contextMenuPosition } from "./actionModel";
import type { ShareRole } from "./shareModel";
import { isDrivePreviewable } from "../tiles";

export interface MenuState {
  x: number;
  y: number;
  item: DriveFile;
}

export interface ContextMenuProps {
  menu: MenuState;
  inTrash: boolean;
  onClose: () => void;
  onRestore: (item: DriveFile) => void;
  onDeletePermanent: (item: DriveFile) => void;
  onOpen: (item: DriveFile) => void;
  onDownload: (item: DriveFile) => void;
  onShare: (item: DriveFile, role: ShareRole) => void;
  onRevoke: (item: DriveFile) => void;
  onRename: (item: DriveFile) => void;
  onMove: (item: DriveFile) => void;
  onDelete: (item: DriveFile) => void;
}

export function ContextMenu(props: ContextMenuProps) {
  const { menu, inTrash, onClose } = props;
  const ref = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const close = () => closeRef.current();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    window.addEventListener("pointerdown", close);
    window.addEventListener("scroll", close, true);
    window.addEventListener("keydown", onKey);
    ref.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
    return () => {
      window.removeEventListener("pointerdown", close);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  const { left, top } = contextMenuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  const item = menu.item;
  const entry = (label: string, glyph: ReactNode, act: (f: DriveFile) => void, danger = false) => (
    <button
      type="button"
      role="menuitem"
      className={danger ? "context-menu-item is-danger" : "context-menu-item"}
      onClick={() => {
        onClose();
        act(item);
      }}
    >
      {glyph}
      <span>{label}</span>
    </button>
  );
  const sep = (key: string) => <div key={key} className="context-menu-sep" role="separator" />;

  return (
    <div
      ref={ref}
      className="drive-context-menu"
      role="menu"
      style={{ left, top }}
      onPointerDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      {inTrash ? (
        <>
          {entry(
            "Khôi phục về vị trí cũ",
            <RotateCcw size={14} aria-hidden="true" />,
            props.onRestore,
          )}
          {entry(
            "Xóa vĩnh viễn",
            <Trash2 size={14} aria-hidden="true" />,
            props.onDeletePermanent,
            true,
          )}
        </>
      ) : (
        <>
          {item.isFolder && entry("Mở thư mục", <Eye size={14} aria-hidden="true" />, props.onOpen)}
          {!item.isFolder &&
            isDrivePreviewable(item) &&
            entry("Xem trước ảnh", <Eye size={14} aria-hidden="true" />, props.onOpen)}
          {entry("Tải xuống đa luồng", <Download size={14} aria-hidden="true" />, props.onDownload)}
          {sep("s1")}
          {entry("Chia sẻ công khai (Chỉ xem)", <Share2 size={14} aria-hidden="true" />, (f) =>
            props.onShare(f, "reader"),
          )}
          {entry("Chia sẻ công khai (Chỉnh sửa)", <Share2 size={14} aria-hidden="true" />, (f) =>
            props.onShare(f, "writer"),
          )}
          {entry(
            "Thu hồi link công khai",
            <ShieldOff size={14} aria-hidden="true" />,
            props.onRevoke,
          )}
          {sep("s2")}
          {entry("Đổi tên", <Pencil size={14} aria-hidden="true" />, props.onRename)}
          {entry("Di chuyển tới...", <FolderInput size={14} aria-hidden="true" />, props.onMove)}
          {sep("s3")}
          {entry("Xóa", <Trash2 size={14} aria-hidden="true" />, props.onDelete, true)}
        </>
      )}
    </div>
  );
}
