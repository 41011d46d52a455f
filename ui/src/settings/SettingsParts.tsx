// The settings screen's building blocks: a titled card and a switch row.
import type { ReactNode } from "react";
import type { AppSettings } from "../api/types";
import type { SwitchSpec } from "./settingsModel";

export function Card({
  title,
  icon,
  children,
}: {
  title: string;
  icon: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="setting-card">
      <h3 className="setting-card-title">
        {icon}
        {title}
      </h3>
      {children}
    </section>
  );
}

export function SwitchRow({
  spec,
  draft,
  set,
}: {
  spec: SwitchSpec;
  draft: AppSettings;
  set: (field: SwitchSpec["field"], value: boolean) => void;
}) {
  // Switches that default to on read an absent value as on; the others as off.
  const checked =
    spec.defaultOn === false ? draft[spec.field] === true : draft[spec.field] !== false;
  return (
    <label className="switch-row">
      <span className="switch-text">
        <span className="switch-title">{spec.title}</span>
        <span className="switch-desc">{spec.description}</span>
      </span>
      <input
        type="checkbox"
        checked={checked}
        onChange={(e) => set(spec.field, e.target.checked)}
      />
    </label>
  );
}
