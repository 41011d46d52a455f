import { useId, useMemo } from "react";
import type { TransferStats } from "../api/types";
import { formatSpeed } from "../lib/format";
import {
  CHART_GRID_Y,
  CHART_HEIGHT,
  CHART_WIDTH,
  type ChartPoint,
  chartPaths,
} from "./transfersModel";
import "./bandwidthChart.css";

export interface BandwidthChartProps {
  history: readonly ChartPoint[];
  stats: TransferStats;
}

export function BandwidthChart({ history, stats }: BandwidthChartProps) {
  const paths = useMemo(() => chartPaths(history), [history]);
  const gradientBase = useId().replace(/:/g, "");
  const upFill = `${gradientBase}-up`;
  const downFill = `${gradientBase}-down`;
  return (
    <div className="bandwidth-chart">
      <div className="bandwidth-head">
        <span className="bandwidth-title">Băng thông trực tiếp</span>
        <span className="bandwidth-peak">Đỉnh {formatSpeed(paths.max)}</span>
      </div>
      <svg
        className="bandwidth-svg"
        viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        aria-label="Biểu đồ tốc độ truyền tải"
      >
        <defs>
          <linearGradient id={upFill} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="var(--accent)" stopOpacity="0.24" />
            <stop offset="100%" stopColor="var(--accent)" stopOpacity="0" />
          </linearGradient>
          <linearGradient id={downFill} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="var(--success)" stopOpacity="0.24" />
            <stop offset="100%" stopColor="var(--success)" stopOpacity="0" />
          </linearGradient>
        </defs>
        {CHART_GRID_Y.map((y) => (
          <line key={y} className="bandwidth-grid" x1="0" x2={CHART_WIDTH} y1={y} y2={y} />
        ))}
        <path
          className="bandwidth-area is-download"
          d={paths.downloadArea}
          fill={`url(#${downFill})`}
        />
        <path className="bandwidth-area is-upload" d={paths.uploadArea} fill={`url(#${upFill})`} />
        <path className="bandwidth-line is-download" d={paths.downloadLine} />
        <path className="bandwidth-line is-upload" d={paths.uploadLine} />
      </svg>
      <div className="bandwidth-legend">
        <span className="legend-up">↑ {formatSpeed(stats.totalUploadBps)}</span>
        <span className="legend-down">↓ {formatSpeed(stats.totalDownloadBps)}</span>
      </div>
    </div>
  );
}
