// The engine's statistics as "transfer:stats" brings them every 300 ms, and
// the recent speeds the chart draws. A tick that repeats the last wakes no one.
import { IDLE_STATS, type TransferStats } from "../api/types";
import { eventStore } from "../lib/eventStore";
import { appendHistory, type BandwidthPoint, statsChanged } from "./streamModel";

export interface StatsState {
  stats: TransferStats;
  history: readonly BandwidthPoint[];
}

let last: TransferStats | null = null;

function take(state: StatsState, payload: TransferStats): StatsState {
  if (!payload || typeof payload !== "object") return state;
  const previous = last;
  last = payload;
  if (!statsChanged(previous, payload)) return state;
  return { stats: payload, history: appendHistory(state.history, payload) };
}

export const statsStore = eventStore<StatsState, TransferStats>(
  "transfer:stats",
  { stats: IDLE_STATS, history: [] },
  take,
);

/**
 * The totals asked for when the page starts: the engine sends nothing new
 * while idle, so a page that came after its last tick would show the
 * defaults. A tick that came meanwhile is newer and stays.
 */
export function seedStats(stats: TransferStats): void {
  if (last === null) statsStore.update((state) => take(state, stats));
}
