// The picture preview of both file panes: one picture of the open folder at a
// time, fetched for the shown item (only the last request may answer), with
// the previous and next previewable items a click or an arrow key away.
import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { errorText } from "../ipc/bridge";
import { useLatest } from "../lib/useLatest";
import { Modal } from "./Modal";
import "./lightbox.css";

export interface LightboxProps<T> {
  item: T;
  /** The visible previewable items, in the order shown. */
  list: readonly T[];
  keyOf: (item: T) => string;
  nameOf: (item: T) => string;
  titleId: string;
  /** The line under the name; `index` is the item's place in `list` (-1: not in it). */
  subtitle: (item: T, index: number, count: number) => string;
  load: (item: T) => Promise<string>;
  loadingText: string;
  failureText: (error: string) => string;
  /** The pane's own buttons, before the close button. */
  actions: ReactNode;
  onNavigate: (item: T) => void;
  onClose: () => void;
}

interface Picture {
  image: string | null;
  error: string | null;
  loading: boolean;
}

export function Lightbox<T>(props: LightboxProps<T>) {
  const { item, list, keyOf, nameOf } = props;
  const key = keyOf(item);
  const [picture, setPicture] = useState<Picture>({ image: null, error: null, loading: true });
  const request = useRef(0);
  const load = useLatest(props.load);
  const shown = useLatest(item);

  useEffect(() => {
    const mine = ++request.current;
    setPicture({ image: null, error: null, loading: true });
    load.current(shown.current).then(
      (image) => {
        if (mine === request.current) setPicture({ image, error: null, loading: false });
      },
      (e) => {
        if (mine === request.current)
          setPicture({ image: null, error: errorText(e), loading: false });
      },
    );
  }, [key, load, shown]);
  // A late answer for a closed preview is dropped.
  useEffect(
    () => () => {
      request.current += 1;
    },
    [],
  );

  const index = list.findIndex((e) => keyOf(e) === key);
  const prev = index > 0 ? list[index - 1] : null;
  const next = index >= 0 && index < list.length - 1 ? list[index + 1] : null;
  const nav = useLatest({ prev, next, onNavigate: props.onNavigate });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const to =
        e.key === "ArrowLeft" ? nav.current.prev : e.key === "ArrowRight" ? nav.current.next : null;
      if (!to) return;
      e.preventDefault();
      nav.current.onNavigate(to);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [nav]);

  const name = nameOf(item);
  return (
    <Modal className="lightbox-dialog" labelledBy={props.titleId} onClose={props.onClose}>
      <div className="lightbox-body">
        <header className="lightbox-header">
          <div className="lightbox-title-group">
            <h1 id={props.titleId} className="lightbox-title" title={name}>
              {name}
            </h1>
            <div className="lightbox-subtitle">{props.subtitle(item, index, list.length)}</div>
          </div>
          <div className="lightbox-actions">
            {props.actions}
            <button
              type="button"
              className="btn btn-sm"
              aria-label="Đóng xem trước"
              onClick={props.onClose}
            >
              <X size={14} aria-hidden="true" />
              Đóng
            </button>
          </div>
        </header>
        <div className="lightbox-stage">
          {prev && (
            <button
              type="button"
              className="lightbox-nav lightbox-nav-prev"
              aria-label="Ảnh trước"
              onClick={() => props.onNavigate(prev)}
            >
              <ChevronLeft size={22} aria-hidden="true" />
            </button>
          )}
          {picture.loading ? (
            <div className="lightbox-status">{props.loadingText}</div>
          ) : picture.error !== null ? (
            <div className="lightbox-status lightbox-error">{props.failureText(picture.error)}</div>
          ) : picture.image ? (
            <img className="lightbox-img" src={picture.image} alt={name} />
          ) : null}
          {next && (
            <button
              type="button"
              className="lightbox-nav lightbox-nav-next"
              aria-label="Ảnh tiếp theo"
              onClick={() => props.onNavigate(next)}
            >
              <ChevronRight size={22} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}
