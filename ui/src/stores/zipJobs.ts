// The ZIP jobs as "zip:progress" reports them; a finished or cancelled job
// leaves the list a few seconds later.
import type { ZipProgress } from "../api/types";
import { eventStore } from "../lib/eventStore";
import { ZIP_CANCELLED_REMOVE_MS, ZIP_COMPLETED_REMOVE_MS } from "./streamModel";

const timers = new Map<string, ReturnType<typeof setTimeout>>();

export const zipStore = eventStore<ReadonlyMap<string, ZipProgress>, ZipProgress>(
  "zip:progress",
  new Map(),
  (jobs, payload) => {
    if (!payload || typeof payload.jobId !== "string") return jobs;
    if (payload.status === "completed" || payload.status === "cancelled") {
      const old = timers.get(payload.jobId);
      if (old) clearTimeout(old);
      timers.set(
        payload.jobId,
        setTimeout(
          () => {
            timers.delete(payload.jobId);
            zipStore.update((current) => {
              const next = new Map(current);
              next.delete(payload.jobId);
              return next;
            });
          },
          payload.status === "cancelled" ? ZIP_CANCELLED_REMOVE_MS : ZIP_COMPLETED_REMOVE_MS,
        ),
      );
    }
    return new Map(jobs).set(payload.jobId, payload);
  },
);

/** A closed card goes at once, its pending removal with it. */
export function closeZipJob(jobId: string): void {
  const timer = timers.get(jobId);
  if (timer) clearTimeout(timer);
  timers.delete(jobId);
  zipStore.update((jobs) => {
    if (!jobs.has(jobId)) return jobs;
    const next = new Map(jobs);
    next.delete(jobId);
    return next;
  });
}
