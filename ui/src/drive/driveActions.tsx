// The one table of the Drive browser's actions. Each action has an id, an
// icon, how it looks on each surface it appears on (text, title, whether it
// is enabled for the selection and the folder) and what it runs; the toolbar,
// the navigation bar, the row and card buttons and the context menu render
// from it through the surface lists below.
import {
  CloudUpload,
  Download,
  Eye,
  FolderInput,
  FolderPlus,
  FolderUp,
  type LucideIcon,
  Pencil,
  RefreshCw,
  RotateCcw,
  Share2,
  ShieldOff,
  Trash2,
} from "lucide-react";
import type { DriveFile } from "../api/types";
import { commandGate } from "../ipc/accessScope";
import type { CommandName } from "../ipc/backendNames.generated";
import { exportKindOf, menuTargets } from "./actionModel";
import { isSpecialId } from "./driveModel";
import type { ShareRole } from "../share/shareModel";
import { isDrivePreviewable } from "../tiles";

export type Surface = "toolbar" | "nav" | "row" | "card" | "menu";

/** What an action needs to know to show itself. */
export interface ActionContext {
  busy: boolean;
  sharing: boolean;
  inTrash: boolean;
  inSharedDrives: boolean;
  writable: boolean;
  currentId: string;
  folderName: string;
  hasFiles: boolean;
  /** The download goes to a folder next to the local pane rather than "accelerated". */
  plainDownload: boolean;
  selected: ReadonlySet<string>;
  selectedItems: readonly DriveFile[];
}

/** What the actions do; the browser's hooks provide them. */
export interface DriveOps {
  download: (items?: DriveFile[], exportFormat?: string) => void;
  /** Asks for the format of one Google Docs/Sheets/Slides/Drawings download. */
  downloadAs: (item: DriveFile) => void;
  restore: (items?: DriveFile[]) => void;
  askEmptyTrash: () => void;
  askDeletion: (items?: DriveFile[]) => void;
  share: (items?: DriveFile[], role?: ShareRole) => void;
  revoke: (items: Pick<DriveFile, "id" | "name">[]) => void;
  rename: (item: DriveFile) => void;
  move: (items: DriveFile[]) => void;
  openFolder: (item: DriveFile) => void;
  preview: (item: DriveFile) => void;
  uploadPicked: (folders: boolean) => void;
  createFolder: () => void;
  reload: () => void;
}

export interface Look {
  label?: string;
  title?: string;
  ariaLabel?: string;
  className: string;
  iconSize: number;
  disabled?: boolean;
  danger?: boolean;
}

export interface DriveAction {
  id: string;
  /** The command it calls: a read-only token may press it only when that command only reads. */
  command: CommandName;
  icon: LucideIcon | null;
  /** How the action looks on a surface, or null where it does not appear. */
  look: (surface: Surface, ctx: ActionContext, item?: DriveFile) => Look | null;
  run: (ops: DriveOps, surface: Surface, ctx: ActionContext, item?: DriveFile) => void;
}

const rowIcon = (label: string, title = label): Look => ({
  className: "icon-btn",
  title,
  ariaLabel: label,
  iconSize: 14,
});
const navIcon = (ctx: ActionContext, title: string, ariaLabel: string, writableOnly = true) => ({
  className: "icon-btn",
  title,
  ariaLabel,
  iconSize: 16,
  disabled: writableOnly && (ctx.busy || !ctx.writable),
});
const menuItem = (label: string, danger = false): Look => ({
  className: danger ? "context-menu-item is-danger" : "context-menu-item",
  label,
  iconSize: 14,
  danger,
});
/** The items of a row, card or menu entry; none means the selection. */
const one = (item?: DriveFile) => (item ? [item] : undefined);
const uploadTitle = (ctx: ActionContext, text: string) =>
  ctx.writable ? text : "Chỉ tải lên được vào Drive của tôi hoặc Bộ nhớ dùng chung";

// The label keeps the width it has at the top of Drive ("Chia sẻ (0)") when a
// folder is entered: a longer one wrapped the header and moved every row down.
// The button's name says whose link it shares.
function shareTexts(ctx: ActionContext): {
  title: string;
  label: string;
  ariaLabel?: string;
  disabled: boolean;
} {
  const n = ctx.selected.size;
  const special = isSpecialId(ctx.currentId);
  return {
    disabled: ctx.busy || ctx.sharing || ctx.inSharedDrives || (n === 0 && special),
    title:
      n > 0
        ? `Bật chia sẻ công khai và sao chép link của ${n} mục đã chọn`
        : special
          ? "Chọn tệp/thư mục hoặc mở vào 1 thư mục con để chia sẻ nhanh"
          : `Bật chia sẻ công khai và sao chép link thư mục "${ctx.folderName}"`,
    label: ctx.sharing
      ? "Đang lấy link..."
      : n > 0
        ? `Chia sẻ (${n})`
        : special
          ? "Chia sẻ (0)"
          : "Chia sẻ",
    ariaLabel: ctx.sharing || n > 0 || special ? undefined : "Chia sẻ thư mục",
  };
}

export const DRIVE_ACTIONS: readonly DriveAction[] = [
  {
    id: "restore",
    command: "restore_drive_files",
    icon: RotateCcw,
    look: (surface, ctx, item) => {
      const n = ctx.selected.size;
      if (surface === "toolbar")
        return {
          className: "btn btn-primary btn-sm",
          label: `Khôi phục (${n})`,
          title: `Khôi phục ${n} mục từ Thùng rác`,
          iconSize: 14,
          disabled: ctx.busy || n === 0,
        };
      if (surface === "row" && item)
        return {
          className: "btn btn-xs",
          label: "Khôi phục",
          title: `Khôi phục ${item.name}`,
          iconSize: 13,
          disabled: ctx.busy,
        };
      return surface === "menu" ? menuItem("Khôi phục về vị trí cũ") : null;
    },
    run: (ops, _s, _c, item) => ops.restore(one(item)),
  },
  {
    id: "empty-trash",
    command: "empty_drive_trash",
    icon: Trash2,
    look: (surface, ctx) =>
      surface === "toolbar"
        ? {
            className: "btn btn-danger btn-sm",
            label: "Dọn sạch",
            title: "Xóa vĩnh viễn toàn bộ Thùng rác",
            iconSize: 14,
            disabled: ctx.busy || !ctx.hasFiles,
          }
        : null,
    run: (ops) => ops.askEmptyTrash(),
  },
  {
    id: "delete-forever",
    command: "delete_drive_files",
    icon: Trash2,
    look: (surface, ctx, item) => {
      if (surface === "row" && item)
        return {
          ...rowIcon(`Xóa vĩnh viễn ${item.name}`),
          className: "icon-btn is-danger",
          disabled: ctx.busy,
        };
      return surface === "menu" ? menuItem("Xóa vĩnh viễn", true) : null;
    },
    run: (ops, _s, _c, item) => ops.askDeletion(one(item)),
  },
  {
    id: "open-folder",
    command: "list_drive_files",
    icon: Eye,
    look: (surface, _ctx, item) => {
      if (!item?.isFolder) return null;
      if (surface === "menu") return menuItem("Mở thư mục");
      return null;
    },
    run: (ops, _s, _c, item) => item && ops.openFolder(item),
  },
  {
    id: "open-shared-drive",
    command: "list_drive_files",
    icon: null,
    look: (surface) =>
      surface === "row" ? { className: "btn btn-xs", label: "Mở", iconSize: 13 } : null,
    run: (ops, _s, _c, item) => item && ops.openFolder(item),
  },
  {
    id: "preview",
    command: "get_drive_image_preview",
    icon: Eye,
    look: (surface, _ctx, item) =>
      surface === "menu" && item && !item.isFolder && isDrivePreviewable(item)
        ? menuItem("Xem trước ảnh")
        : null,
    run: (ops, _s, _c, item) => item && ops.preview(item),
  },
  {
    id: "share",
    command: "create_drive_share_links",
    icon: Share2,
    look: (surface, ctx, item) => {
      if (surface === "toolbar") {
        const t = shareTexts(ctx);
        return { className: "btn btn-share btn-sm", iconSize: 14, ...t };
      }
      if ((surface === "row" || surface === "card") && item)
        return {
          ...rowIcon(`Lấy link chia sẻ ${item.name}`, `Lấy nhanh link chia sẻ: ${item.name}`),
          className: "icon-btn btn-share-icon",
          disabled: ctx.busy || ctx.sharing,
        };
      return surface === "menu" ? menuItem("Chia sẻ công khai (Chỉ xem)") : null;
    },
    run: (ops, _s, _c, item) => ops.share(one(item), "reader"),
  },
  {
    id: "share-writer",
    command: "create_drive_share_links",
    icon: Share2,
    look: (surface) => (surface === "menu" ? menuItem("Chia sẻ công khai (Chỉnh sửa)") : null),
    run: (ops, _s, _c, item) => ops.share(one(item), "writer"),
  },
  {
    id: "revoke",
    command: "revoke_drive_share_links",
    icon: ShieldOff,
    look: (surface) => (surface === "menu" ? menuItem("Thu hồi link công khai") : null),
    run: (ops, _s, _c, item) => item && ops.revoke([item]),
  },
  {
    id: "download",
    command: "enqueue_downloads",
    icon: Download,
    look: (surface, ctx, item) => {
      const n = ctx.selected.size;
      if (surface === "toolbar")
        return {
          className: "btn btn-primary btn-sm",
          label: ctx.plainDownload ? `Tải xuống (${n})` : `Tải xuống tăng tốc (${n})`,
          title: "Chọn thư mục lưu và tải xuống đa luồng",
          iconSize: 14,
          disabled: ctx.busy || n === 0 || ctx.inSharedDrives,
        };
      if ((surface === "row" || surface === "card") && item)
        return {
          className: "btn btn-xs",
          label: "Tải xuống",
          title: `Tải xuống ${item.name}`,
          ariaLabel: `Tải xuống ${item.name}`,
          iconSize: 13,
          disabled: ctx.busy,
        };
      return surface === "menu" ? menuItem("Tải xuống đa luồng") : null;
    },
    run: (ops, _s, _c, item) => ops.download(one(item)),
  },
  {
    id: "download-as",
    command: "enqueue_downloads",
    icon: Download,
    look: (surface, _ctx, item) =>
      surface === "menu" && item && exportKindOf(item) ? menuItem("Tải xuống dạng...") : null,
    run: (ops, _s, _c, item) => item && ops.downloadAs(item),
  },
  {
    id: "rename",
    command: "rename_drive_file",
    icon: Pencil,
    look: (surface) => (surface === "menu" ? menuItem("Đổi tên") : null),
    run: (ops, _s, _c, item) => item && ops.rename(item),
  },
  {
    id: "move",
    command: "move_drive_files",
    icon: FolderInput,
    look: (surface) => (surface === "menu" ? menuItem("Di chuyển tới...") : null),
    run: (ops, _s, ctx, item) =>
      item && ops.move(menuTargets(item, ctx.selectedItems, ctx.selected)),
  },
  {
    id: "delete",
    command: "delete_drive_files",
    icon: Trash2,
    look: (surface, ctx, item) => {
      const n = ctx.selected.size;
      if (surface === "toolbar")
        return {
          className: "btn btn-danger btn-sm",
          label: `(${n})`,
          title: `Xóa ${n} mục đã chọn`,
          // The visible "(n)" alone means nothing to a screen reader.
          ariaLabel: `Xóa ${n} mục đã chọn`,
          iconSize: 14,
          disabled: ctx.busy || n === 0 || ctx.inSharedDrives,
        };
      if ((surface === "row" || surface === "card") && item)
        return {
          ...rowIcon(`Xóa ${item.name}`),
          className: "icon-btn is-danger",
          disabled: ctx.busy,
        };
      return surface === "menu" ? menuItem("Xóa", true) : null;
    },
    run: (ops, surface, ctx, item) =>
      ops.askDeletion(
        surface === "menu" && item ? menuTargets(item, ctx.selectedItems, ctx.selected) : one(item),
      ),
  },
  {
    id: "upload-files",
    command: "enqueue_uploads",
    icon: CloudUpload,
    look: (surface, ctx) =>
      surface === "nav"
        ? navIcon(ctx, uploadTitle(ctx, "Tải tệp lên thư mục đang mở"), "Tải tệp lên đây")
        : null,
    run: (ops) => ops.uploadPicked(false),
  },
  {
    id: "upload-folder",
    command: "enqueue_uploads",
    icon: FolderUp,
    look: (surface, ctx) =>
      surface === "nav"
        ? navIcon(ctx, uploadTitle(ctx, "Tải thư mục lên đây"), "Tải thư mục lên")
        : null,
    run: (ops) => ops.uploadPicked(true),
  },
  {
    id: "new-folder",
    command: "create_drive_folder",
    icon: FolderPlus,
    look: (surface, ctx) =>
      surface === "nav"
        ? navIcon(
            ctx,
            ctx.writable
              ? "Tạo thư mục mới trên Drive"
              : "Chỉ tạo thư mục trong Drive của tôi hoặc Bộ nhớ dùng chung",
            "Tạo thư mục mới",
          )
        : null,
    run: (ops) => ops.createFolder(),
  },
  {
    id: "reload",
    command: "list_drive_files",
    icon: RefreshCw,
    look: (surface, ctx) =>
      surface === "nav"
        ? navIcon(ctx, "Làm mới danh sách Drive", "Làm mới danh sách", false)
        : null,
    run: (ops) => ops.reload(),
  },
];

const byId = new Map(DRIVE_ACTIONS.map((a) => [a.id, a]));
export const SEPARATOR = "|";

/** The ids a surface shows, in order; "|" separates groups of the menu. */
export function surfaceActions(surface: Surface, ctx: ActionContext): readonly string[] {
  switch (surface) {
    case "toolbar":
      return ctx.inTrash ? ["restore", "empty-trash"] : ["share", "download", "delete"];
    case "nav":
      return ["upload-files", "upload-folder", "new-folder", "reload"];
    case "row":
      if (ctx.inTrash) return ["restore", "delete-forever"];
      if (ctx.inSharedDrives) return ["open-shared-drive"];
      return ["share", "download", "delete"];
    case "card":
      return ["share", "download", "delete"];
    case "menu":
      return ctx.inTrash
        ? ["restore", "delete-forever"]
        : [
            "open-folder",
            "preview",
            "download",
            "download-as",
            SEPARATOR,
            "share",
            "share-writer",
            "revoke",
            SEPARATOR,
            "rename",
            "move",
            SEPARATOR,
            "delete",
          ];
  }
}

export interface ShownAction {
  action: DriveAction;
  look: Look;
}

/**
 * The actions a surface shows for an item (or the selection), with their
 * looks; with a read-only token, those whose command changes something are
 * disabled and say why.
 */
export function shownActions(
  surface: Surface,
  ctx: ActionContext,
  item?: DriveFile,
  readOnly = false,
): (ShownAction | typeof SEPARATOR)[] {
  const out: (ShownAction | typeof SEPARATOR)[] = [];
  for (const id of surfaceActions(surface, ctx)) {
    if (id === SEPARATOR) {
      out.push(SEPARATOR);
      continue;
    }
    const action = byId.get(id);
    const look = action?.look(surface, ctx, item);
    if (!action || !look) continue;
    const gate = commandGate(readOnly, action.command, look.title, look.disabled);
    out.push({ action, look: { ...look, disabled: gate.disabled, title: gate.title } });
  }
  return out;
}
