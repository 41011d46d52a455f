// The open dialog of the page in a browser: files and folders are chosen on
// the server, inside the upload roots its owner gave, never on the laptop.
// The host offers itself to the ipc layer's openNativeDialog and answers as
// the window's dialog does (null, a path, or a list with `multiple`).
import { ArrowUp, File, Folder } from "lucide-react";
import { useEffect, useState } from "react";
import { type DialogAnswer, type OpenDialogOptions, provideServerPicker } from "../ipc/shell";
import { ErrorMessage } from "./ErrorMessage";
import { Modal } from "./Modal";
import { useServerFolder } from "./useServerFolder";
import "./serverPicker.css";

interface PickRequest {
  options: Readonly<OpenDialogOptions>;
  answer: (value: DialogAnswer) => void;
}

/** Mounted once while the page runs in a browser. */
export function ServerPickerHost() {
  const [request, setRequest] = useState<PickRequest | null>(null);
  useEffect(() => {
    provideServerPicker(
      (options) =>
        new Promise<DialogAnswer>((resolve) => {
          setRequest((old) => {
            old?.answer(null);
            return { options, answer: resolve };
          });
        }),
    );
    return () => provideServerPicker(null);
  }, []);
  if (!request) return null;
  const finish = (value: DialogAnswer) => {
    request.answer(value);
    setRequest(null);
  };
  return <ServerPickerDialog options={request.options} onFinish={finish} />;
}

function ServerPickerDialog(props: {
  options: Readonly<OpenDialogOptions>;
  onFinish: (value: DialogAnswer) => void;
}) {
  const { options, onFinish } = props;
  const folders = options.directory === true;
  const multiple = options.multiple === true;
  const { listing, loading, error, ticked, open, toggle } = useServerFolder();
  const title = options.title ?? (folders ? "Chọn thư mục trên máy chủ" : "Chọn tệp trên máy chủ");

  const choose = () => {
    const paths = Array.from(ticked);
    if (paths.length === 0 && folders && listing) paths.push(listing.currentPath);
    if (paths.length === 0) return;
    onFinish(multiple ? paths : paths[0]);
  };
  const canChoose = ticked.size > 0 || (folders && listing !== null);

  return (
    <Modal
      className="drive-dialog server-picker"
      labelledBy="server-picker-title"
      onClose={() => onFinish(null)}
    >
      <div className="dialog-body">
        <h1 id="server-picker-title" className="dialog-title">
          {title}
        </h1>
        <p className="dialog-desc">
          Trình duyệt chỉ chọn được trong các thư mục máy chủ cho phép (<code>--upload-root</code>).
        </p>
        <div className="server-picker-bar">
          {listing && listing.roots.length > 1 && (
            <select
              aria-label="Thư mục gốc trên máy chủ"
              value={listing.roots.find((r) => listing.currentPath.startsWith(r.path))?.path ?? ""}
              onChange={(e) => void open(e.target.value)}
            >
              {listing.roots.map((root) => (
                <option key={root.path} value={root.path}>
                  {root.name}
                </option>
              ))}
            </select>
          )}
          <button
            type="button"
            className="icon-btn"
            title="Lên thư mục trên"
            aria-label="Lên thư mục trên"
            disabled={loading || !listing?.parentPath}
            onClick={() => listing?.parentPath && void open(listing.parentPath)}
          >
            <ArrowUp size={16} />
          </button>
          <span className="server-picker-path" title={listing?.currentPath}>
            {listing?.currentPath ?? "..."}
          </span>
        </div>
        <ul
          className="server-picker-list"
          aria-label="Nội dung thư mục trên máy chủ"
          aria-busy={loading}
        >
          {listing?.entries.map((entry) => {
            const selectable = entry.isDir === folders;
            return (
              <li key={entry.path} className="server-picker-item">
                {selectable ? (
                  <input
                    type="checkbox"
                    aria-label={`Chọn ${entry.name}`}
                    checked={ticked.has(entry.path)}
                    onChange={() => toggle(entry.path, multiple)}
                  />
                ) : (
                  <span className="server-picker-spacer" />
                )}
                {entry.isDir ? <Folder size={16} /> : <File size={16} />}
                {entry.isDir ? (
                  <button
                    type="button"
                    className="server-picker-open"
                    onClick={() => void open(entry.path)}
                  >
                    {entry.name}
                  </button>
                ) : (
                  <span className="server-picker-name">{entry.name}</span>
                )}
              </li>
            );
          })}
          {listing && listing.entries.length === 0 && !loading && (
            <li className="server-picker-empty">Thư mục trống.</li>
          )}
        </ul>
        {error && (
          <div className="error-banner dialog-error" role="alert">
            <ErrorMessage error={error} />
          </div>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={() => onFinish(null)}>
            Hủy
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={loading || !canChoose}
            onClick={choose}
          >
            {folders && ticked.size === 0 ? "Chọn thư mục này" : "Chọn"}
          </button>
        </div>
      </div>
    </Modal>
  );
}
