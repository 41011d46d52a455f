// The upper half of a grid card: the file's picture when one can be had,
// else the glyph of its kind, always with a badge. A tile asks for its
// picture only once it comes within 200 px of the visible area, and once
// per identity; the command layer caches the answers and bounds how many
// run at once.
import { useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { DriveFile, LocalFileEntry } from "../api/types";
import {
  driveTypeInfo,
  hasDriveThumbnail,
  isLocalPreviewable,
  localTypeInfo,
  type TypeInfo,
} from "./fileTypes";
import { toneGlyph } from "./ToneGlyph";
import "./tiles.css";

export type TileStatus = "idle" | "loading" | "ready" | "error";

export const TILE_ROOT_MARGIN = "200px";

interface TileBoxProps {
  name: string;
  info: TypeInfo;
  capable: boolean;
  /** A change of this value asks the source again (same identity). */
  fetchToken: unknown;
  load: () => Promise<string>;
  local: boolean;
}

function TileBox({ name, info, capable, fetchToken, load, local }: TileBoxProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);
  const [url, setUrl] = useState<string | null>(null);
  const [status, setStatus] = useState<TileStatus>("idle");
  const loadRef = useRef(load);
  loadRef.current = load;

  // Nearness: watched only by a tile that can have a picture, and only until
  // it first comes near.
  useEffect(() => {
    if (!capable || near) return undefined;
    const box = boxRef.current;
    if (!box) return undefined;
    if (typeof IntersectionObserver === "undefined") {
      // An engine without the observer shows every picture at once.
      setNear(true);
      return undefined;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setNear(true);
          observer.disconnect();
        }
      },
      { rootMargin: TILE_ROOT_MARGIN },
    );
    observer.observe(box);
    return () => observer.disconnect();
  }, [capable, near]);

  useEffect(() => {
    if (!capable || !near) return undefined;
    let live = true;
    setStatus("loading");
    loadRef.current().then(
      (answer) => {
        if (!live) return;
        setUrl(answer);
        setStatus("ready");
      },
      () => {
        if (live) setStatus("error");
      },
    );
    return () => {
      live = false;
    };
  }, [capable, near, fetchToken]);

  const showPicture = status === "ready" && !!url && (!local || capable);
  return (
    <div ref={boxRef} className={`drive-card-preview tone-${info.tone}`} data-status={status}>
      {showPicture ? (
        <img
          className="drive-card-img"
          src={url ?? undefined}
          alt={name}
          draggable={false}
          {...(local ? { loading: "lazy" as const, decoding: "async" as const } : {})}
          onError={() => setStatus("error")}
        />
      ) : (
        <div className="drive-card-placeholder">
          {capable && status === "loading" && (
            <span className="thumb-skeleton" {...(local ? { "aria-hidden": true } : {})} />
          )}
          <span className="drive-card-type-icon">{toneGlyph(info.tone)}</span>
        </div>
      )}
      <span className={`drive-card-badge tone-${info.tone}`}>{info.label}</span>
    </div>
  );
}

export function DriveTilePreview({ file }: { file: DriveFile }) {
  const identity = `${file.id}\u0000${file.thumbnailLink ?? ""}\u0000${file.modifiedTime ?? ""}`;
  return (
    <TileBox
      key={identity}
      name={file.name}
      info={driveTypeInfo(file)}
      capable={hasDriveThumbnail(file)}
      fetchToken={file}
      load={() => commandApi.getDriveThumbnail(file)}
      local={false}
    />
  );
}

export function LocalTilePreview({ entry }: { entry: LocalFileEntry }) {
  const path = entry.path;
  return (
    <TileBox
      key={path}
      name={entry.name}
      info={localTypeInfo(entry)}
      capable={isLocalPreviewable(entry)}
      fetchToken={path}
      load={() => commandApi.getLocalImageThumbnail(path)}
      local
    />
  );
}
