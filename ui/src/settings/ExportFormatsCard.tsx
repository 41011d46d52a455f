// "Tệp Google tải về dạng": the export format of each Google kind, among
// the choices the signed-in account offers, asked of Drive each time the
// settings are shown (not at every start of the page).
import { FileDown } from "lucide-react";
import { useEffect, useState } from "react";
import { commandApi } from "../api/commandApi";
import type { ExportKindInfo } from "../api/types";
import { Card } from "./SettingsParts";
import { chosenFormat, EXPORT_SETTING, offeredChoices } from "../api/exportFormats";
import type { SettingsDraft } from "./useSettingsDraft";

export function ExportFormatsCard({ form, active }: { form: SettingsDraft; active: boolean }) {
  const { draft, set } = form;
  const [kinds, setKinds] = useState<ExportKindInfo[] | null>(null);
  useEffect(() => {
    if (!active) return;
    let alive = true;
    commandApi.getExportFormats().then(
      (info) => alive && setKinds(info.kinds),
      () => alive && setKinds([]),
    );
    return () => {
      alive = false;
    };
  }, [active]);
  if (kinds === null || kinds.length === 0) return null;
  return (
    <Card title="Tệp Google tải về dạng" icon={<FileDown size={17} />}>
      <div className="settings-two-col">
        {kinds.map((kind) => {
          const id = `setting-${EXPORT_SETTING[kind.kind]}`;
          return (
            <div key={kind.kind} className="field">
              <label htmlFor={id}>{kind.label}</label>
              <select
                id={id}
                value={chosenFormat(draft, kind)}
                onChange={(e) => set(EXPORT_SETTING[kind.kind], e.target.value)}
              >
                {offeredChoices(kind).map((c) => (
                  <option key={c.key} value={c.key}>
                    {c.label}
                  </option>
                ))}
              </select>
            </div>
          );
        })}
      </div>
      <p className="slider-desc">
        Một lần tải từ Drive có thể chọn dạng khác (chuột phải: “Tải xuống dạng...”). CSV và TSV chỉ
        chứa trang tính đầu tiên. Google Forms, Sites và My Maps không tải xuống được.
      </p>
    </Card>
  );
}
