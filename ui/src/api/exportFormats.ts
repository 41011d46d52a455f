// The export formats of Google's kinds as the settings and the Drive
// browser show them.
import type { AppSettings, ExportChoiceInfo, ExportKindInfo } from "./types";

/** The setting that holds each kind's format. */
export const EXPORT_SETTING: Readonly<
  Record<
    ExportKindInfo["kind"],
    "exportDocument" | "exportSpreadsheet" | "exportPresentation" | "exportDrawing"
  >
> = {
  document: "exportDocument",
  spreadsheet: "exportSpreadsheet",
  presentation: "exportPresentation",
  drawing: "exportDrawing",
};

/** The choices to offer: all but those the account said it does not export to. */
export function offeredChoices(kind: ExportKindInfo): ExportChoiceInfo[] {
  return kind.choices.filter((c) => c.offered !== false);
}

/** The kind's format in the settings, or its default when none is stored. */
export function chosenFormat(settings: AppSettings, kind: ExportKindInfo): string {
  return settings[EXPORT_SETTING[kind.kind]] ?? kind.defaultFormat;
}
