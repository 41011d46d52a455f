// What the interface's benchmarks read from /proc: the CPU time of
// processes and the processes below one.
import fs from "node:fs";

const TICKS = 100; // clock ticks per second (getconf CLK_TCK)

function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

/** User plus system time of the process, in clock ticks; 0 once it is gone. */
export function cpuTicks(pid) {
  try {
    const fields = statFields(pid);
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

/** The threads of a process with their names (comm), or none once it is gone. */
export function threadsOf(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/task`).map((tid) => {
      let name = "";
      try {
        name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim();
      } catch {
        // gone meanwhile
      }
      return { tid: Number(tid), name };
    });
  } catch {
    return [];
  }
}

/** User plus system time of one thread, in clock ticks; 0 once it is gone. */
export function threadTicks(pid, tid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

/** Every process below `pid`, children first and theirs after them. */
export function childrenOf(pid) {
  const out = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (Number(statFields(entry)[1]) === pid) out.push(Number(entry), ...childrenOf(Number(entry)));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** The process's short name (its comm), or "" once it is gone. */
export function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

/** The process's command line, its arguments joined by spaces. */
export function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").join(" ").trim();
  } catch {
    return "";
  }
}

/** Percent of one core used by each group of processes over `ms` of wall time. */
export async function cpuOver(ms, groups) {
  const total = (pids) => pids.reduce((a, p) => a + cpuTicks(p), 0);
  const before = Object.fromEntries(Object.entries(groups).map(([k, pids]) => [k, total(pids)]));
  const start = Date.now();
  await new Promise((r) => setTimeout(r, ms));
  const wall = (Date.now() - start) / 1000;
  return Object.fromEntries(
    Object.entries(groups).map(([k, pids]) => [k, (100 * ((total(pids) - before[k]) / TICKS)) / wall]),
  );
}
