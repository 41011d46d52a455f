import { describe, expect, it } from "vitest";
import {
  ENGINE_BACK_TEXT,
  ENGINE_FAILED_TEXT,
  ENGINE_HOSTED_TEXT,
  ENGINE_LOST_TEXT,
  engineLinkNotice,
} from "../shell/engineLinkModel";
import { engineLinkNeedsReload } from "../ipc/engineLink";

describe("engineLinkNotice", () => {
  it.each([
    [
      { state: "lost", limitSeconds: 60 },
      { text: `${ENGINE_LOST_TEXT} (tối đa 60 giây)…`, lasting: true, tone: "warning" },
      false,
    ],
    [{ state: "lost" }, { text: `${ENGINE_LOST_TEXT}…`, lasting: true, tone: "warning" }, false],
    [
      { state: "reconnected", pid: 7 },
      { text: ENGINE_BACK_TEXT, lasting: false, tone: "info" },
      true,
    ],
    [{ state: "hosting" }, { text: ENGINE_HOSTED_TEXT, lasting: false, tone: "info" }, true],
    [
      { state: "failed", reason: "ổ đĩa đầy" },
      { text: `${ENGINE_FAILED_TEXT}: ổ đĩa đầy`, lasting: true, tone: "danger" },
      false,
    ],
    [{ state: "failed" }, { text: `${ENGINE_FAILED_TEXT}.`, lasting: true, tone: "danger" }, false],
    [{ state: "gone" }, null, false],
    [null, null, false],
    ["lost", null, false],
  ])("%o", (payload, notice, reload) => {
    expect(engineLinkNotice(payload)).toEqual(notice);
    expect(engineLinkNeedsReload(payload)).toBe(reload);
  });
});
