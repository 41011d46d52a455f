// The right-click menu of a Drive row or card.
import { useEffect, useRef } from "react";
import type { DriveFile } from "../api/types";
import { useReadOnlyToken } from "../ipc/accessScope";
import { contextMenuPosition } from "./actionModel";
import { type ActionContext, type DriveOps, SEPARATOR, shownActions } from "./driveActions";
import "./driveContextMenu.css";

export interface MenuState {
  x: number;
  y: number;
  item: DriveFile;
}

export interface ContextMenuProps {
  menu: MenuState;
  ctx: ActionContext;
  ops: DriveOps;
  onClose: () => void;
}

export function ContextMenu(props: ContextMenuProps) {
  const { menu, onClose } = props;
  const readOnly = useReadOnlyToken();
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
  const { ctx, ops } = props;

  return (
    <div
      ref={ref}
      className="drive-context-menu"
      role="menu"
      style={{ left, top }}
      onPointerDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      {shownActions("menu", ctx, item, readOnly).map((shown, i) => {
        if (shown === SEPARATOR)
          return <div key={`sep-${i}`} className="context-menu-sep" role="separator" />;
        const { action, look } = shown;
        const Icon = action.icon;
        return (
          <button
            key={action.id}
            type="button"
            role="menuitem"
            className={look.className}
            disabled={look.disabled}
            title={look.title}
            onClick={() => {
              onClose();
              action.run(ops, "menu", ctx, item);
            }}
          >
            {Icon && <Icon size={look.iconSize} aria-hidden="true" />}
            <span>{look.label}</span>
          </button>
        );
      })}
    </div>
  );
}
