// Items an upload or a sync left out because their names are not valid
// UTF-8: the program answers their readable paths ("invalidNames") and
// queues everything else, and the page says which were left out.
import { toast } from "./toast";

const NAMED_AT_MOST = 3;

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

// The first three paths, then a count of the rest.
export function namedPaths(paths: string[]): string {
  const shown = paths.slice(0, NAMED_AT_MOST).join(", ");
  const more = paths.length - NAMED_AT_MOST;
  return more > 0 ? `${shown} và ${more} mục khác` : shown;
}

export function leftOutText(invalid: string[]): string {
  return `Bỏ qua ${invalid.length} mục có tên không phải UTF-8 hợp lệ (hãy đổi tên): ${namedPaths(invalid)}`;
}

type UploadAnswer = { invalidNames?: unknown; tasks?: unknown } | null | undefined;

export function uploadLeftOutText(result: UploadAnswer): string | null {
  const invalid = strings(result?.invalidNames);
  return invalid.length > 0 ? leftOutText(invalid) : null;
}

// How many of the given paths were taken: a path that was itself left out is not.
export function queuedPathCount(paths: string[], result: UploadAnswer): number {
  const invalid = new Set(strings(result?.invalidNames));
  return paths.filter((p) => !invalid.has(p)).length;
}

export function showUploadLeftOut(result: UploadAnswer): void {
  const text = uploadLeftOutText(result);
  if (text) toast.error(text);
}
