// The accent row shared by the settings screen and the palette popover: the
// automatic choice, then one dot per preset; a caller may add its own choices
// after them (the popover's own-colour pill).
import { Check } from "lucide-react";
import type { ReactNode } from "react";
import { ACCENT_PRESETS } from "./tables";
import "./appearance.css";

export interface AccentChoicesProps {
  selected: string;
  dark: boolean;
  onSelect: (id: string) => void;
  children?: ReactNode;
}

export function AccentChoices({ selected, dark, onSelect, children }: AccentChoicesProps) {
  return (
    <div className="accent-row" role="group" aria-label="Chọn màu nhấn hệ thống">
      <button
        type="button"
        className={selected === "auto" ? "pill active" : "pill"}
        aria-pressed={selected === "auto"}
        onClick={() => onSelect("auto")}
      >
        Tự động
      </button>
      {ACCENT_PRESETS.map((p) => {
        const chosen = selected === p.id;
        return (
          <button
            key={p.id}
            type="button"
            className="accent-dot"
            title={p.label}
            aria-label={`Màu nhấn ${p.label}`}
            aria-pressed={chosen}
            style={{ background: dark ? p.dark : p.light }}
            onClick={() => onSelect(p.id)}
          >
            {chosen && <Check size={13} color={dark ? p.contrastDark : "#ffffff"} />}
          </button>
        );
      })}
      {children}
    </div>
  );
}
