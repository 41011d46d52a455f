// "Tải xuống dạng...": the format of one Google Docs, Sheets, Slides or
// Drawings download, among the choices the account offers, the settings'
// choice first selected.
import { useEffect, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { DriveFile, ExportKindInfo } from "../api/types";
import { Modal } from "../components/Modal";
import { ErrorMessage } from "../components/ErrorMessage";
import { errorText } from "../ipc/bridge";
import { offeredChoices } from "../api/exportFormats";

export function DownloadAsDialog(props: {
  item: DriveFile;
  onConfirm: (format: string) => void;
  onClose: () => void;
}) {
  const [kind, setKind] = useState<ExportKindInfo | null>(null);
  const [format, setFormat] = useState("");
  const [error, setError] = useState<string | null>(null);
  const mimeType = props.item.mimeType;

  useEffect(() => {
    let alive = true;
    commandApi.getExportFormats().then(
      (info) => {
        if (!alive) return;
        const found = info.kinds.find((k) => k.driveMimeType === mimeType) ?? null;
        setKind(found);
        if (found) setFormat(found.chosen);
      },
      (e: unknown) => alive && setError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [mimeType]);

  const choices = kind ? offeredChoices(kind) : [];
  const picked = choices.find((c) => c.key === format);
  return (
    <Modal className="drive-dialog" labelledBy="download-as-title" onClose={props.onClose}>
      <form
        className="dialog-body"
        onSubmit={(e) => {
          e.preventDefault();
          if (picked) props.onConfirm(picked.key);
        }}
      >
        <h1 id="download-as-title" className="dialog-title">
          Tải xuống &quot;{props.item.name}&quot; dạng
        </h1>
        {kind ? (
          <label className="field">
            <span>Định dạng ({kind.label})</span>
            <select
              id="download-as-format"
              value={format}
              onChange={(e) => setFormat(e.target.value)}
            >
              {choices.map((c) => (
                <option key={c.key} value={c.key}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
        ) : (
          !error && <p className="dialog-note">Đang lấy các định dạng...</p>
        )}
        {picked?.firstSheetOnly && (
          <p className="dialog-note" role="note">
            CSV và TSV chỉ chứa trang tính đầu tiên của bảng tính.
          </p>
        )}
        {error && (
          <div className="error-banner dialog-error" role="alert">
            <ErrorMessage error={error} />
          </div>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={props.onClose}>
            Hủy
          </button>
          <button type="submit" className="btn btn-primary" disabled={!picked}>
            Tải xuống
          </button>
        </div>
      </form>
    </Modal>
  );
}
