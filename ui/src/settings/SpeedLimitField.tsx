import { useEffect, useState } from "react";
import { parseSpeedLimit } from "./settingsModel";

/**
 * The speed limit in MB/s, 0 for none. The field keeps the text as typed: a
 * cleared field stays empty (meaning 0) instead of showing "0" again, so the
 * next digit gives "2", not "02". A text that is not a valid limit (a
 * negative one) shows the limit it stands for.
 */
export function SpeedLimitField({
  value,
  onChange,
}: {
  value: number;
  onChange: (mbps: number) => void;
}) {
  const [text, setText] = useState(() => (value === 0 ? "" : String(value)));
  // A value set from elsewhere (the stored settings arriving) shows; the
  // person's own text stays while it means the same number.
  useEffect(() => {
    setText((current) =>
      parseSpeedLimit(current) === value ? current : value === 0 ? "" : String(value),
    );
  }, [value]);
  return (
    <label className="field">
      <span>Giới hạn tốc độ (MB/s)</span>
      <input
        type="number"
        min={0}
        step={1}
        placeholder="0 = Không giới hạn"
        value={text}
        onChange={(e) => {
          const typed = e.target.value;
          const mbps = parseSpeedLimit(typed);
          setText(typed.trim() === "" || Number(typed) === mbps ? typed : String(mbps));
          onChange(mbps);
        }}
      />
    </label>
  );
}
