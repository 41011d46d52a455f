// What the window's benchmarks share: finding the program's window on the
// X display, and the display's own server.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import process from "node:process";
import { childrenOf, commandLine, processName } from "./proc.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * The program's main window (xdotool's id) once it is mapped and its page
 * has had time to load: of the process or of one it started (`tessavon`
 * starts the window's own program).
 */
export async function findWindow(pid) {
  for (let i = 0; i < 600; i += 1) {
    try {
      const ids = [pid, ...childrenOf(pid)].flatMap((p) => {
        try {
          return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(p)], { encoding: "utf8" })
            .trim()
            .split("\n")
            .filter(Boolean);
        } catch {
          return [];
        }
      });
      for (const id of ids) {
        const geometry = execFileSync("xdotool", ["getwindowgeometry", id], { encoding: "utf8" });
        const [w] = (geometry.match(/Geometry: (\d+)x(\d+)/) ?? []).slice(1).map(Number);
        if (w >= 600) return id;
      }
    } catch {
      // not mapped yet
    }
    await sleep(100);
  }
  throw new Error("the window did not appear");
}

/** The Xvfb of this display, when it runs here. */
export function xvfbPid() {
  const display = process.env.DISPLAY;
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || processName(entry) !== "Xvfb") continue;
    if (commandLine(entry).split(" ").includes(display)) return Number(entry);
  }
  return 0;
}
