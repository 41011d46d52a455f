// A Chromium trace of one stretch of the bench, summed up: how long each
// layout took, what it started from (its root) and how many objects it
// touched; style, paint and garbage collection per frame; and for every frame
// over 50 ms, what the renderer's main thread did in it. The "causes" detail
// also records what made style and layout dirty, and where from in the
// script, and "samples" the script's CPU samples; both cost so much that
// their frame times mean little, so the figures come from a trace without.
import fs from "node:fs";

const LIGHT = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.frame",
  "v8.gc",
  // Blink's own collector (the DOM's nodes and their styles), whose pauses
  // the V8 events do not cover.
  "cppgc",
  "blink_gc",
  "toplevel",
  "blink.user_timing",
];
// The script's own samples, to name what a long task ran.
const SAMPLES = ["disabled-by-default-v8.cpu_profiler"];
const CAUSES = [
  "disabled-by-default-devtools.timeline.invalidationTracking",
  "disabled-by-default-devtools.timeline.stack",
];

/** The categories for a detail of "" (timings only), "samples" or "causes". */
export function traceCategories(detail) {
  if (detail === "samples") return [...LIGHT, ...SAMPLES];
  if (detail === "causes") return [...LIGHT, ...CAUSES];
  return LIGHT;
}

// The collectors' pauses on the main thread, each counted once (V8's young
// and full collections, its incremental marking steps, and Blink's own
// marking and sweeping steps).
const GC_PAUSES = new Set(["MajorGC", "MinorGC", "V8.GC_MC_INCREMENTAL", "V8.GC_MC_INCREMENTAL_START"]);
const CPPGC_PAUSES = /^CppGC\.(IncrementalMark|IncrementalSweep|SweepInLowPriorityTask|SweepInTask|AtomicMark|AtomicSweep|AtomicPause)/;

function readTrace(file) {
  const data = JSON.parse(fs.readFileSync(file, "utf8"));
  return Array.isArray(data) ? data : data.traceEvents;
}

function spread(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  if (sorted.length === 0) return { n: 0 };
  const round = (v) => Math.round(v * 100) / 100;
  return {
    n: sorted.length,
    median: round(sorted[sorted.length >> 1]),
    max: round(sorted[sorted.length - 1]),
    sum: round(sorted.reduce((s, v) => s + v, 0)),
  };
}

function tally(events, keyOf) {
  const counts = {};
  for (const e of events) {
    const key = keyOf(e);
    counts[key] = (counts[key] ?? 0) + 1;
  }
  return Object.fromEntries(Object.entries(counts).sort((a, b) => b[1] - a[1]).slice(0, 12));
}

// The script frame nearest the top of a stack that is not the framework's
// own: the code that made the change.
function origin(stack) {
  if (!stack || stack.length === 0) return "(no script)";
  const top = stack[0];
  return `${top.functionName || "(anonymous)"} ${top.url.split("/").pop()}:${top.lineNumber}:${top.columnNumber}`;
}

export function traceSummary(file) {
  const events = readTrace(file);
  // The renderer's main thread is the one that ran the page's layouts.
  const firstLayout = events.find((e) => e.name === "Layout");
  if (!firstLayout) return { error: "no layout in the trace" };
  const { pid, tid } = firstLayout;
  const main = events.filter((e) => e.pid === pid && e.tid === tid && e.ph === "X");
  const ms = (e) => (e.dur ?? 0) / 1000;
  const named = (name) => main.filter((e) => e.name === name);

  const layouts = named("Layout");
  const summary = {
    layout: {
      ...spread(layouts.map(ms)),
      roots: tally(layouts, (e) =>
        (e.args.endData?.layoutRoots ?? []).map((r) => r.nodeName).join("+") || "?",
      ),
      totalObjects: spread(layouts.map((e) => e.args.beginData?.totalObjects ?? 0)),
      dirtyObjects: spread(layouts.map((e) => e.args.beginData?.dirtyObjects ?? 0)),
      forcedByScript: layouts.filter((e) => e.args.beginData?.stackTrace).length,
    },
    styleRecalc: spread(named("UpdateLayoutTree").map(ms)),
    prePaint: spread(named("PrePaint").map(ms)),
    paint: spread(named("Paint").map(ms)),
    script: spread(named("FunctionCall").map(ms)),
    majorGC: spread(named("MajorGC").map(ms)),
    minorGC: spread(named("MinorGC").map(ms)),
  };

  // Frames as the page's own loop saw them: one animation frame callback
  // to the next.
  const fires = named("FireAnimationFrame").sort((a, b) => a.ts - b.ts);
  const tasks = named("RunTask");
  const long = [];
  for (let i = 1; i < fires.length; i += 1) {
    const from = fires[i - 1].ts;
    const to = fires[i].ts;
    if (to - from <= 50000) continue;
    const inside = main.filter((e) => e.ts >= from && e.ts < to && e.name !== "RunTask");
    const within = tasks.filter((e) => e.ts >= from && e.ts < to);
    const busy = within.reduce((s, e) => s + ms(e), 0);
    // The thread's own CPU time in its tasks: far below their wall time, the
    // thread waited for a core.
    const cpu = within.reduce((s, e) => s + (e.tdur ?? 0) / 1000, 0);
    const gc = inside
      .filter((e) => GC_PAUSES.has(e.name) || (e.cat === "cppgc" && CPPGC_PAUSES.test(e.name)))
      .reduce((s, e) => s + ms(e), 0);
    const by = {};
    for (const e of inside) by[e.name] = (by[e.name] ?? 0) + ms(e);
    const top = Object.entries(by)
      .filter(([, v]) => v >= 1)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 8)
      .map(([k, v]) => `${k} ${v.toFixed(1)}`);
    const r = (v) => Math.round(v * 10) / 10;
    long.push({ ms: r((to - from) / 1000), mainBusyMs: r(busy), mainCpuMs: r(cpu), gcMs: r(gc), top });
  }
  summary.frames = fires.length;
  summary.over50 = long.length;
  summary.longFrames = long.sort((a, b) => b.ms - a.ms).slice(0, 10);

  const layoutCauses = events.filter((e) => e.name === "LayoutInvalidationTracking");
  const styleCauses = events.filter((e) => e.name === "StyleRecalcInvalidationTracking");
  if (layoutCauses.length > 0 || styleCauses.length > 0) {
    const perFrame = (n) => Math.round((n / Math.max(1, fires.length)) * 10) / 10;
    summary.causes = {
      layoutPerFrame: perFrame(layoutCauses.length),
      layoutReasons: tally(layoutCauses, (e) => e.args.data.reason),
      layoutNodes: tally(layoutCauses, (e) => e.args.data.nodeName),
      stylePerFrame: perFrame(styleCauses.length),
      styleReasons: tally(styleCauses, (e) => e.args.data.reason),
      styleNodes: tally(styleCauses, (e) => e.args.data.nodeName),
      styleScheduledFrom: tally(named("ScheduleStyleRecalculation"), (e) =>
        origin(e.args.data?.stackTrace),
      ),
      layoutInvalidatedFrom: tally(
        events.filter((e) => e.name === "InvalidateLayout"),
        (e) => origin(e.args.data?.stackTrace),
      ),
    };
  }
  return summary;
}
