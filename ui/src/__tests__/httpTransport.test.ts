// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, usesBrowserTransport } from "../ipc/bridge";
import {
  BROWSER_ONLY_TEXT,
  ENGINE_AWAY_TEXT,
  REQUEST_HEADER,
  SIGNED_OUT_TEXT,
} from "../ipc/httpTransport";
import { hasWindowFacilities } from "../ipc/shell";
import { BROWSER_LINK_TEXT, ENGINE_LINK_TEXT, engineLinkText } from "../sidebar/engineLink";

function answer(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

describe("the page in a browser", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("calls a command over POST rpc, relative to the page, with the custom header", async () => {
    const fetch = vi.fn(async () => answer(200, { jsonrpc: "2.0", id: 1, result: { tasks: [] } }));
    vi.stubGlobal("fetch", fetch);
    expect(usesBrowserTransport()).toBe(true);
    expect(hasWindowFacilities()).toBe(false);
    await expect(invoke("list_transfers", { limit: 5 })).resolves.toEqual({ tasks: [] });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    // Relative, so the page works under a reverse proxy's path too.
    expect(url).toBe("rpc");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)[REQUEST_HEADER]).toBe("1");
    const body = JSON.parse(init.body as string) as { method: string; params: unknown };
    expect(body.method).toBe("list_transfers");
    expect(body.params).toEqual({ limit: 5 });
  });

  it.each([
    [
      200,
      { jsonrpc: "2.0", id: 1, error: { code: -32000, message: "Lỗi mạng HTTP: x" } },
      "Lỗi mạng HTTP: x",
    ],
    [
      403,
      { jsonrpc: "2.0", id: 1, error: { code: -32003, message: "chỉ được xem" } },
      "chỉ được xem",
    ],
    [500, null, "HTTP 500"],
    // A proxy in front answers for a server that is down: the engine is away.
    [502, null, ENGINE_AWAY_TEXT],
    [503, null, ENGINE_AWAY_TEXT],
  ])("rejects with the command's or the listener's text (%i)", async (status, body, text) => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => answer(status, body)),
    );
    await expect(invoke("pause_all")).rejects.toBe(text);
  });

  it("says the engine is away when the server does not answer at all", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        throw new TypeError("Failed to fetch");
      }),
    );
    await expect(invoke("pause_all")).rejects.toBe(ENGINE_AWAY_TEXT);
  });

  it("sends a call the listener was too busy to read again after the wait it names", async () => {
    vi.useFakeTimers();
    try {
      const busy = () =>
        new Response(JSON.stringify({ error: "Quá nhiều yêu cầu" }), {
          status: 429,
          headers: { "Content-Type": "application/json", "Retry-After": "1" },
        });
      const fetch = vi
        .fn()
        .mockResolvedValueOnce(busy())
        .mockResolvedValueOnce(answer(200, { jsonrpc: "2.0", id: 2, result: { ok: 1 } }));
      vi.stubGlobal("fetch", fetch);
      const call = invoke("get_auth_status");
      await vi.advanceTimersByTimeAsync(999);
      expect(fetch).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1);
      await expect(call).resolves.toEqual({ ok: 1 });
      expect(fetch).toHaveBeenCalledTimes(2);

      // Still busy after three more tries: the listener's text.
      const always = vi.fn(async () => busy());
      vi.stubGlobal("fetch", always);
      const refused = invoke("pause_all");
      const settled = expect(refused).rejects.toBe("Quá nhiều yêu cầu");
      await vi.advanceTimersByTimeAsync(3000);
      await settled;
      expect(always).toHaveBeenCalledTimes(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it("goes to the sign-in page when the session is gone", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => answer(401, { error: "Cần đăng nhập" })),
    );
    const assign = vi.fn();
    vi.stubGlobal("location", {
      ...window.location,
      protocol: "http:",
      pathname: "/tessavon/",
      assign,
    });
    await expect(invoke("list_transfers")).rejects.toBe(SIGNED_OUT_TEXT);
    expect(assign).toHaveBeenCalledWith("signin");
  });

  it("answers the window's own facilities without the network", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    await expect(invoke("plugin:dialog|open", { options: {} })).rejects.toBe(BROWSER_ONLY_TEXT);
    await expect(invoke("plugin:opener|open_url", { url: "x" })).rejects.toBe(BROWSER_ONLY_TEXT);
    await expect(invoke("plugin:event|unlisten", {})).resolves.toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it("names the machine it steers", () => {
    const daemon = { pid: 1, dataDir: "/d", version: "0.2.1", host: "daemon" };
    expect(engineLinkText(daemon, "nas")).toBe(`${BROWSER_LINK_TEXT} nas`);
    expect(engineLinkText(daemon, null)).toBe(ENGINE_LINK_TEXT);
    expect(engineLinkText({ ...daemon, host: "window" }, "nas")).toBeNull();
  });
});

describe("the page's event stream", () => {
  class FakeSource {
    static CONNECTING = 0;
    static OPEN = 1;
    static CLOSED = 2;
    static made: FakeSource[] = [];
    readyState = FakeSource.CONNECTING;
    onerror: (() => void) | null = null;
    onopen: (() => void) | null = null;
    onmessage: ((m: MessageEvent<string>) => void) | null = null;
    closed = false;
    constructor(readonly url: string) {
      FakeSource.made.push(this);
    }
    close() {
      this.closed = true;
    }
  }

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    FakeSource.made = [];
  });

  it("opens a new stream when the browser gives one up, and says when the engine is back", async () => {
    // A fresh module: a test above sent the page to the sign-in page, after
    // which no stream is opened again.
    vi.resetModules();
    const { openEventStream } = await import("../ipc/httpTransport");
    vi.useFakeTimers();
    vi.stubGlobal("EventSource", FakeSource);
    const events: unknown[] = [];
    const stop = openEventStream((event, payload) => events.push([event, payload]));
    expect(FakeSource.made).toHaveLength(1);

    // A network error: the browser tries again itself, so no second stream.
    FakeSource.made[0].onerror?.();
    vi.advanceTimersByTime(10_000);
    expect(FakeSource.made).toHaveLength(1);
    expect(events).toEqual([["engine:link", { state: "lost" }]]);

    // An answer that is no stream: the browser gives up, the page does not.
    FakeSource.made[0].readyState = FakeSource.CLOSED;
    FakeSource.made[0].onerror?.();
    expect(FakeSource.made).toHaveLength(1);
    vi.advanceTimersByTime(2_000);
    expect(FakeSource.made).toHaveLength(2);
    FakeSource.made[1].onopen?.();
    expect(events).toEqual([
      ["engine:link", { state: "lost" }],
      ["engine:link", { state: "reconnected" }],
    ]);

    // Stopped while a new try waits: none is opened.
    FakeSource.made[1].readyState = FakeSource.CLOSED;
    FakeSource.made[1].onerror?.();
    stop();
    vi.advanceTimersByTime(10_000);
    expect(FakeSource.made).toHaveLength(2);
    expect(FakeSource.made[1].closed).toBe(true);
  });
});
