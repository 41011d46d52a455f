import { AlertTriangle, Gauge, HardDrive, UploadCloud } from "lucide-react";
import type { AuthStatus } from "../api/types";
import { useClockText } from "../lib/useClockText";
import { accountLimitLines, type LimitLine, limitsOf } from "../transfers/waitModel";
import { useDriveLimits } from "./useDriveLimits";
import "../transfers/limits.css";

const ICONS: Record<LimitLine["kind"], React.ReactNode> = {
  ledger: <UploadCloud size={13} />,
  parked: <AlertTriangle size={13} />,
  full: <HardDrive size={13} />,
  throttled: <Gauge size={13} />,
};

/** Under the quota bar: today's uploads against Google's daily limit, and what Google holds back. */
export function DriveLimitsCard({ auth }: { auth: AuthStatus }) {
  const limits = useDriveLimits(auth.authenticated);
  const entry = limitsOf(limits, auth.userEmail ?? undefined) ?? limitsOf(limits);
  const full = (auth.storageLimit ?? 0) > 0 && (auth.storageUsed ?? 0) >= (auth.storageLimit ?? 0);
  // The page's clock only while a line counts down; the lines as one text,
  // so a tick that changes no word renders nothing.
  const counting = entry !== null && (entry.retryAtMs !== null || entry.throttledUntilMs !== null);
  const packed = useClockText(counting, (now) =>
    JSON.stringify(accountLimitLines(entry, limits?.uploadCapBytes ?? 0, now, full)),
  );
  const lines = JSON.parse(packed) as LimitLine[];
  if (lines.length === 0) return null;
  return (
    <div className="drive-limits" aria-label="Giới hạn của Google" role="status">
      {lines.map((line) => (
        <span key={line.kind} className={`drive-limit is-${line.kind}`}>
          {ICONS[line.kind]}
          <span>{line.text}</span>
        </span>
      ))}
    </div>
  );
}
