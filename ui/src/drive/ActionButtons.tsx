// The buttons of one surface of the Drive browser, rendered from the action table.
import type { DriveFile } from "../api/types";
import { ListGlyph } from "../components/ListGlyph";
import { useReadOnlyToken } from "../ipc/accessScope";
import {
  type ActionContext,
  type DriveOps,
  SEPARATOR,
  shownActions,
  type Surface,
} from "./driveActions";
import "./actionButtons.css";

export function ActionButtons(props: {
  surface: Exclude<Surface, "menu">;
  ctx: ActionContext;
  ops: DriveOps;
  item?: DriveFile;
}) {
  const { surface, ctx, ops, item } = props;
  const readOnly = useReadOnlyToken();
  return (
    <>
      {shownActions(surface, ctx, item, readOnly).map((shown) => {
        if (shown === SEPARATOR) return null;
        const { action, look } = shown;
        const Icon = action.icon;
        return (
          <button
            key={action.id}
            type="button"
            className={look.className}
            disabled={look.disabled}
            title={look.title}
            aria-label={look.ariaLabel}
            onClick={() => action.run(ops, surface, ctx, item)}
          >
            {Icon &&
              (surface === "row" ? (
                <ListGlyph icon={Icon} size={look.iconSize} />
              ) : (
                <Icon size={look.iconSize} aria-hidden="true" />
              ))}
            {look.label}
          </button>
        );
      })}
    </>
  );
}
