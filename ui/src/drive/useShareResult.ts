// The links a share made, shown in the banner until closed (copied again on
// request), and the copy and clearing of the share history's entries.
import { useState } from "react";
import type { ShareLink } from "../api/types";
import { copyText } from "../lib/clipboard";
import { toast } from "../lib/toast";
import { type ShareHistoryEntry, shareLinksText, updateShareHistory } from "../share/shareModel";

export interface ShareResult {
  links: ShareLink[];
  copied: boolean;
}

export function useShareResult() {
  const [shareResult, setShareResult] = useState<ShareResult | null>(null);

  const copyShareResult = async () => {
    if (!shareResult) return;
    const copied = await copyText(shareLinksText(shareResult.links));
    setShareResult((r) => (r ? { ...r, copied } : r));
  };
  const copyHistoryEntry = async (entry: ShareHistoryEntry) => {
    if (await copyText(entry.url)) toast.success(`Đã sao chép link "${entry.name}"`);
  };
  const clearHistory = () => updateShareHistory(() => []);

  return { shareResult, setShareResult, copyShareResult, copyHistoryEntry, clearHistory };
}
